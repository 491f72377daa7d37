// Checksums against an independent tool (xxhsum -H2), the sample's layout,
// and files that change while they are read.
#include "platform/content_hash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("nelox-hash-" + std::to_string(getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = char(gen());
    return bytes;
}

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// What xxhsum -H2 says of the file: its 32 hex digits.
std::string xxhsum(const fs::path& path) {
    std::string command = "xxhsum -H2 '" + path.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    char line[512] = {};
    if (!pipe || !fgets(line, sizeof line, pipe)) return "xxhsum failed";
    pclose(pipe);
    return std::string(line).substr(0, 32);
}

HashOutcome hashPath(HashMode mode, const fs::path& path) {
    int fd = openForHashing(AT_FDCWD, path.c_str());
    EXPECT_GE(fd, 0);
    ContentHasher hasher;
    HashOutcome outcome = hasher.hashDescriptor(mode, fd);
    close(fd);
    return outcome;
}

ReadAt readString(const std::string& bytes) {
    return [&bytes](uint64_t offset, void* buffer, size_t count) -> ssize_t {
        if (offset >= bytes.size()) return 0;
        size_t n = std::min<size_t>(count, bytes.size() - offset);
        memcpy(buffer, bytes.data() + offset, n);
        return ssize_t(n);
    };
}

}  // namespace

TEST(ContentHash, FullChecksumsAreXxhsumsOwn) {
    TempDir dir;
    for (size_t size : {size_t(0), size_t(1), size_t(65536), size_t(131072), size_t(131073), size_t(3 << 20) + 7}) {
        fs::path file = dir.path / ("f" + std::to_string(size));
        writeFile(file, randomBytes(size, unsigned(size)));
        HashOutcome outcome = hashPath(HashMode::full, file);
        ASSERT_TRUE(outcome.ok()) << size << ": " << outcome.failure;
        EXPECT_EQ(outcome.hash.kind, HashMode::full);
        EXPECT_EQ(outcome.hash.hex(), xxhsum(file)) << size;
    }
}

TEST(ContentHash, SampleIsSizeThenBothEndsAndSmallFilesAreWhole) {
    TempDir dir;
    // Up to 128 KiB the sample reads everything, so it is a full checksum.
    fs::path small = dir.path / "small";
    writeFile(small, randomBytes(131072, 1));
    HashOutcome whole = hashPath(HashMode::sample, small);
    EXPECT_EQ(whole.hash.kind, HashMode::full);
    EXPECT_EQ(whole.hash.hex(), xxhsum(small));

    std::string content = randomBytes(131073 + 500000, 2);
    fs::path big = dir.path / "big";
    writeFile(big, content);
    std::string layout;
    for (int i = 0; i < 8; ++i) layout += char(uint64_t(content.size()) >> (8 * i));
    layout += content.substr(0, 65536) + content.substr(content.size() - 65536);
    fs::path expected = dir.path / "layout";
    writeFile(expected, layout);
    HashOutcome sample = hashPath(HashMode::sample, big);
    ASSERT_TRUE(sample.ok()) << sample.failure;
    EXPECT_EQ(sample.hash.kind, HashMode::sample);
    EXPECT_EQ(sample.hash.hex(), xxhsum(expected));

    // A byte changed in the middle escapes the sample, not the full checksum.
    content[300000] ^= 1;
    writeFile(big, content);
    EXPECT_EQ(hashPath(HashMode::sample, big).hash, sample.hash);
    EXPECT_NE(hashPath(HashMode::full, big).hash.hex(), hashPath(HashMode::sample, big).hash.hex());
}

TEST(ContentHash, AFileThatChangesWhileReadGetsNoChecksum) {
    ContentHasher hasher;
    std::string bytes = randomBytes(5000, 3);
    struct Case {
        const char* what;
        uint64_t claimedSize;
    } cases[] = {{"shrank", 6000}, {"grew", 4000}};
    for (const Case& c : cases) {
        HashOutcome outcome = hasher.hash(HashMode::full, c.claimedSize, readString(bytes));
        EXPECT_FALSE(outcome.ok()) << c.what;
        EXPECT_EQ(outcome.failure, "changed while it was read") << c.what;
    }
    ReadAt failing = [](uint64_t, void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    HashOutcome outcome = hasher.hash(HashMode::full, 10, failing);
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.failure, "read error: Input/output error");
    // The hasher is reused after a failure and still agrees with itself.
    EXPECT_EQ(hasher.hash(HashMode::full, 5000, readString(bytes)).hash.hex(),
              hasher.hash(HashMode::full, 5000, readString(bytes)).hash.hex());
}

TEST(ContentHash, ReadingLeavesTheAccessTimeAlone) {
    TempDir dir;
    fs::path file = dir.path / "old";
    writeFile(file, randomBytes(1000, 4));
    // An access time older than the change time: relatime would update it.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    ASSERT_TRUE(hashPath(HashMode::full, file).ok());
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
}

TEST(ContentHash, StoredFormRoundTripsAndRefusesMalformedText) {
    ContentHash hash;
    hash.kind = HashMode::sample;
    for (int i = 0; i < 16; ++i) hash.digest[size_t(i)] = uint8_t(i * 17);
    EXPECT_EQ(parseContentHash("sample", hash.hex()), hash);
    for (auto [kind, hex] : {std::pair{"off", hash.hex()},
                             {"full", hash.hex().substr(1)},
                             {"md5", hash.hex()},
                             {"full", "zz" + hash.hex().substr(2)}})
        EXPECT_FALSE(parseContentHash(kind, hex)) << kind << " " << hex;
    EXPECT_FALSE(hashPath(HashMode::full, "/").ok());
}
