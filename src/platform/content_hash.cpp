#include "platform/content_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>
#if defined(__x86_64__) || defined(__i386__)
// The library's dispatcher picks the widest vector unit the processor has
// (AVX2, AVX-512) at run time: about twice the baseline's speed, so that
// hashing keeps up with the reads.
#include <xxh_x86dispatch.h>
#endif

#include <cerrno>
#include <cstring>

namespace {

// Large sequential reads, in blocks that stay in the processor's cache
// between the copy from the file and the hash.
constexpr size_t blockBytes = 1 << 17;

// A digit's value by its byte, -1 for what is none: a question about the
// whole catalog parses a million checksums.
struct HexDigits {
    int8_t value[256];
    constexpr HexDigits() : value{} {
        for (int c = 0; c < 256; ++c) value[c] = -1;
        for (int c = 0; c < 10; ++c) value['0' + c] = int8_t(c);
        for (int c = 0; c < 6; ++c) value['a' + c] = value['A' + c] = int8_t(10 + c);
    }
};
constexpr HexDigits hexDigits;

int hexDigit(char c) { return hexDigits.value[uint8_t(c)]; }

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

std::optional<HashMode> parseHashMode(std::string_view text) {
    if (text == "off") return HashMode::off;
    if (text == "sample") return HashMode::sample;
    if (text == "full") return HashMode::full;
    return std::nullopt;
}

std::string_view hashModeName(HashMode mode) {
    switch (mode) {
        case HashMode::sample:
            return "sample";
        case HashMode::full:
            return "full";
        case HashMode::off:
            break;
    }
    return "off";
}

std::string ContentHash::hex() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::optional<ContentHash> parseContentHash(std::string_view kind, std::string_view hex) {
    std::optional<HashMode> mode = parseHashMode(kind);
    if (!mode || *mode == HashMode::off || hex.size() != 32) return std::nullopt;
    ContentHash hash;
    hash.kind = *mode;
    int bad = 0;
    for (size_t i = 0; i < 16; ++i) {
        int high = hexDigit(hex[2 * i]), low = hexDigit(hex[2 * i + 1]);
        bad |= high | low;
        hash.digest[i] = uint8_t(unsigned(high) << 4 | unsigned(low));
    }
    if (bad < 0) return std::nullopt;
    return hash;
}

struct ContentHasher::State {
    XXH3_state_t* xxh = XXH3_createState();
    ~State() { XXH3_freeState(xxh); }
};

ContentHasher::ContentHasher() : state_(new State), buffer_(blockBytes) {
    if (!state_->xxh) throw std::bad_alloc();
}

ContentHasher::~ContentHasher() { delete state_; }

// Hashes count bytes from offset; false when the read fails or ends early.
bool ContentHasher::feed(const ReadAt& read, uint64_t offset, uint64_t count, HashOutcome& outcome) {
    while (count > 0) {
        size_t want = size_t(std::min<uint64_t>(count, buffer_.size()));
        ssize_t got = read(offset, buffer_.data(), want);
        if (got < 0) {
            outcome.readError = errno;
            outcome.failure = std::string("read error: ") + strerror(errno);
            return false;
        }
        if (got == 0) {
            outcome.failure = "changed while it was read";
            return false;
        }
        XXH3_128bits_update(state_->xxh, buffer_.data(), size_t(got));
        offset += uint64_t(got);
        count -= uint64_t(got);
    }
    return true;
}

// A file that fits the buffer, asked for a byte more than its size: most
// files take one read, which also says whether the file grew meanwhile.
bool ContentHasher::feedSmall(const ReadAt& read, uint64_t size, HashOutcome& outcome) {
    size_t want = size_t(size) + 1, got = 0;
    while (got < want) {
        ssize_t n = read(got, buffer_.data() + got, want - got);
        if (n < 0) {
            outcome.readError = errno;
            outcome.failure = std::string("read error: ") + strerror(errno);
            return false;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    if (got != size) {
        outcome.failure = "changed while it was read";
        return false;
    }
    XXH3_128bits_update(state_->xxh, buffer_.data(), got);
    return true;
}

HashOutcome ContentHasher::hash(HashMode mode, uint64_t size, const ReadAt& read) {
    HashOutcome outcome;
    if (mode == HashMode::off) return outcome;
    XXH3_128bits_reset(state_->xxh);
    bool whole = mode == HashMode::full || size <= 2 * sampleBytes;
    bool complete;
    if (whole && size < buffer_.size()) {
        complete = feedSmall(read, size, outcome);
    } else if (whole) {
        complete = feed(read, 0, size, outcome);
        // One byte more would say the file grew while it was read.
        unsigned char extra;
        if (complete && read(size, &extra, 1) > 0) {
            outcome.failure = "changed while it was read";
            complete = false;
        }
    } else {
        unsigned char sizeBytes[8];
        for (int i = 0; i < 8; ++i) sizeBytes[i] = uint8_t(size >> (8 * i));
        XXH3_128bits_update(state_->xxh, sizeBytes, sizeof sizeBytes);
        complete = feed(read, 0, sampleBytes, outcome) && feed(read, size - sampleBytes, sampleBytes, outcome);
    }
    if (!complete) return outcome;
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state_->xxh));
    outcome.hash.kind = whole ? HashMode::full : HashMode::sample;
    memcpy(outcome.hash.digest.data(), canonical.digest, 16);
    return outcome;
}

HashOutcome ContentHasher::hashDescriptor(HashMode mode, int fd) {
    HashOutcome outcome;
    struct stat before, after;
    if (fstat(fd, &before) != 0) {
        outcome.failure = std::string("cannot read: ") + strerror(errno);
        return outcome;
    }
    if (!S_ISREG(before.st_mode)) {
        outcome.failure = "not a regular file";
        return outcome;
    }
    if (mode == HashMode::full) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    ReadAt read = [fd](uint64_t offset, void* buffer, size_t count) {
        ssize_t got;
        do got = pread(fd, buffer, count, off_t(offset));
        while (got < 0 && errno == EINTR);
        return got;
    };
    outcome = hash(mode, uint64_t(before.st_size), read);
    if (outcome.ok() && (fstat(fd, &after) != 0 || !sameFile(before, after))) {
        outcome.hash = {};
        outcome.failure = "changed while it was read";
    }
    return outcome;
}

int openForHashing(int dirFd, const char* name, bool followLinks) {
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW);
    int fd = openat(dirFd, name, flags | O_NOATIME);
    // Only the owner (or a privileged user) may leave the access time alone.
    if (fd < 0 && errno == EPERM) fd = openat(dirFd, name, flags);
    return fd;
}
