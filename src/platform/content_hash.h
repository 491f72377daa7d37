// Content checksums for finding copies and changes across volumes: XXH3-128
// of a file's whole content (full), or of its size with its first and last
// 64 KiB (sample: equal samples make a probable copy, never a proven one).
#pragma once
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class HashMode : uint8_t { off, sample, full };

std::optional<HashMode> parseHashMode(std::string_view text);
std::string_view hashModeName(HashMode mode);

// The bytes a sample takes from each end of a file. A file of up to twice
// this is read whole, and its checksum is a full one.
constexpr uint64_t sampleBytes = 64 * 1024;

struct ContentHash {
    HashMode kind = HashMode::off;     // off: no checksum
    std::array<uint8_t, 16> digest{};  // canonical order, as `xxhsum -H2` prints it
    std::string hex() const;
    bool operator==(const ContentHash&) const = default;
};
// A checksum stored as kind name and hex text; none when either is malformed.
std::optional<ContentHash> parseContentHash(std::string_view kind, std::string_view hex);

// The checksum, or the reason there is none ("changed while it was read",
// "read error: ...").
struct HashOutcome {
    ContentHash hash;
    std::string failure;
    int readError = 0;  // errno of the read that failed, if one did
    bool ok() const { return hash.kind != HashMode::off; }
};

// Up to count bytes at offset: the number read, 0 at the end, -1 on an error (errno set).
using ReadAt = std::function<ssize_t(uint64_t offset, void* buffer, size_t count)>;

// Hashes one file at a time through one reused buffer; one per thread.
class ContentHasher {
public:
    ContentHasher();
    ~ContentHasher();
    ContentHasher(const ContentHasher&) = delete;
    ContentHasher& operator=(const ContentHasher&) = delete;

    // Content of the given size read through read: a file that ends early or
    // runs on past size has changed and gets no checksum.
    HashOutcome hash(HashMode mode, uint64_t size, const ReadAt& read);
    // An open regular file; its size, time and change time must be the same
    // after the read as before.
    HashOutcome hashDescriptor(HashMode mode, int fd);

private:
    bool feed(const ReadAt& read, uint64_t offset, uint64_t count, HashOutcome& outcome);
    bool feedSmall(const ReadAt& read, uint64_t size, HashOutcome& outcome);
    struct State;
    State* state_;
    std::vector<unsigned char> buffer_;
};

// Opens name (relative to the directory dirFd, or AT_FDCWD) for hashing
// without changing its access time where the system allows it, never
// waiting on a pipe; -1 with errno. Without followLinks a link is refused.
int openForHashing(int dirFd, const char* name, bool followLinks = true);
