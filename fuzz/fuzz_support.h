// What every fuzz target needs: a named invariant check, a scratch directory
// on memory-backed storage, input bytes written to a file, and the lowest
// free descriptor (it moves up when one is left open).
#pragma once
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Stops the run with the broken rule named, so that a finding says what failed.
inline void require(bool holds, const char* rule) {
    if (holds) return;
    std::fprintf(stderr, "%s: broken: %s\n", program_invocation_short_name, rule);
    std::abort();
}

// A new directory, removed when the run ends. Saves end in an fsync, which
// memory-backed storage keeps cheap.
inline std::string makeScratchDirectory() {
    static std::string scratch;
    char shm[] = "/dev/shm/nelox-fuzz-XXXXXX", tmp[] = "/tmp/nelox-fuzz-XXXXXX";
    char* made = mkdtemp(shm) ? shm : mkdtemp(tmp);
    require(made != nullptr, "a scratch directory can be made");
    scratch = made;
    std::atexit([] { std::filesystem::remove_all(scratch); });
    return scratch;
}

inline void writeBytes(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    require(f != nullptr, "the input can be written");
    require(!size || std::fwrite(data, 1, size, f) == size, "the input can be written");
    std::fclose(f);
}

inline int lowestFreeDescriptor() {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
}
