#include "platform/archive_sniff.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr uint64_t headBytes = 512;
constexpr uint64_t isoDescriptor = 32769;  // "CD001" of the first volume descriptor
constexpr uint64_t zipTail = 22 + 65535;   // the end record and the longest comment

// Signatures at the start of the formats and compressions read, and of
// executables that may carry a self-extracting archive.
constexpr std::string_view signatures[] = {
    "PK\x03\x04",
    "PK\x05\x06",
    "PK\x07\x08",
    "PK00",  // zip
    std::string_view("7z\xBC\xAF\x27\x1C", 6),
    "Rar!\x1A\x07",  // 7z, rar, rar5
    "MSCF",
    "xar!",
    "0707",  // cab, xar, cpio (text)
    std::string_view("\xC7\x71", 2),
    std::string_view("\x71\xC7", 2),  // cpio (binary)
    std::string_view("\x1F\x8B", 2),
    std::string_view("\x1F\x9D", 2),
    "BZh",  // gzip, compress, bzip2
    std::string_view("\xFD"
                     "7zXZ\0",
                     6),
    std::string_view("\x28\xB5\x2F\xFD", 4),  // xz, zstd
    std::string_view("\x04\x22\x4D\x18", 4),
    std::string_view("\x02\x21\x4C\x18", 4),  // lz4
    "MZ",
    "\x7F"
    "ELF",
};

// A tar header: its checksum holds (libarchive accepts the sum of the bytes
// taken as unsigned or signed), or the block is all zeros (an empty tar).
bool isTarHeader(std::string_view block) {
    if (block.size() < headBytes) return false;
    if (block.find_first_not_of('\0') == std::string_view::npos) return true;
    unsigned long stored = 0;
    size_t i = 148;
    while (i < 156 && block[i] == ' ') ++i;
    for (; i < 156 && block[i] >= '0' && block[i] <= '7'; ++i) stored = stored * 8 + unsigned(block[i] - '0');
    long sumUnsigned = 0, sumSigned = 0;
    for (size_t k = 0; k < headBytes; ++k) {
        char c = k >= 148 && k < 156 ? ' ' : block[k];
        sumUnsigned += uint8_t(c);
        sumSigned += static_cast<signed char>(c);
    }
    return long(stored) == sumUnsigned || long(stored) == sumSigned;
}

// lzma alone: properties below 225 and a dictionary of 2^n or 2^n + 2^(n-1)
// bytes, as libarchive's own test asks.
bool isLzma(std::string_view head) {
    if (head.size() < 13 || uint8_t(head[0]) > 224) return false;
    uint32_t dict = 0;
    for (int i = 0; i < 4; ++i) dict |= uint32_t(uint8_t(head[1 + i])) << (8 * i);
    for (int n = 0; n < 32; ++n)
        if (dict == uint32_t(1) << n || (n > 0 && dict == (uint32_t(1) << n) + (uint32_t(1) << (n - 1)))) return true;
    return false;
}

bool isLha(std::string_view head) { return head.size() >= 7 && head[2] == '-' && head[3] == 'l' && head[6] == '-'; }

// The bytes at offset, in a buffer each thread keeps (a fresh 64 KiB block
// for every file would have the heap grown and trimmed each time); failed
// is set when the medium failed.
std::string_view readAt(const ArchiveBytes& read, uint64_t offset, uint64_t count, bool& failed) {
    thread_local std::vector<char> buffer;
    if (buffer.size() < count) buffer.resize(size_t(count));
    ssize_t n = failed ? -1 : read(offset, buffer.data(), size_t(count));
    failed = n < 0;
    return std::string_view(buffer.data(), n < 0 ? 0 : size_t(n));
}

bool hasIsoDescriptor(const ArchiveBytes& read, uint64_t length, bool& failed) {
    return length >= isoDescriptor + 5 && readAt(read, isoDescriptor, 5, failed) == "CD001";
}

bool hasZipEnd(const ArchiveBytes& read, uint64_t length, bool& failed) {
    uint64_t tail = std::min(length, zipTail);
    return readAt(read, length - tail, tail, failed).find("PK\x05\x06") != std::string_view::npos;
}

// A file without a single data block (made with truncate, say) holds only
// zeros, which is known without reading it.
bool onlyHoles(int fd, uint64_t length) {
    return fd >= 0 && length > 0 && ::lseek(fd, 0, SEEK_DATA) < 0 && errno == ENXIO;
}

bool startsAsArchive(std::string_view head) {
    for (std::string_view s : signatures)
        if (head.starts_with(s)) return true;
    return isTarHeader(head) || isLzma(head) || isLha(head);
}

bool isZeroBlock(std::string_view head) {
    return head.size() == headBytes && head.find_first_not_of('\0') == std::string::npos;
}

}  // namespace

Sniffed sniffArchive(const ArchiveBytes& read, uint64_t length, ArchiveFormats formats, int fd) {
    bool failed = false;
    if (onlyHoles(fd, length)) {
        // What the reads below would find in zeros: a zero block, or too few bytes for any start.
        if (formats == ArchiveFormats::discImage) return Sniffed::notArchive;
        return length >= headBytes ? Sniffed::nothingToList : Sniffed::notArchive;
    }
    if (formats == ArchiveFormats::discImage) {
        bool disc = hasIsoDescriptor(read, length, failed);
        return failed ? Sniffed::deviceFailed : disc ? Sniffed::maybeArchive : Sniffed::notArchive;
    }
    std::string head(readAt(read, 0, std::min(length, headBytes), failed));
    bool other = hasIsoDescriptor(read, length, failed) || hasZipEnd(read, length, failed);
    if (failed) return Sniffed::deviceFailed;
    if (other) return Sniffed::maybeArchive;
    if (isZeroBlock(head)) return Sniffed::nothingToList;
    return startsAsArchive(head) ? Sniffed::maybeArchive : Sniffed::notArchive;
}
