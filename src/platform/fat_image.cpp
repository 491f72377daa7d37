/*
 * Reads a FAT volume out of an image without mounting it. Opening fills a FatImage with the layout
 * and the allocation table; after that, listings and files follow cluster chains through the table
 * and fetch the data by offset. A listing turns raw 32-byte entries into FatEntry records, joining
 * long name pieces to the short entry after them, and openFatFile takes such a record. Directories
 * are marked as they are read, so one opened image lists a directory at most once. A FatFile
 * points at its FatImage, which must stay open and in place while the file is read.
 */
#include "platform/fat_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

#include "base/text.h"
#include "platform/fat_layout.h"
#include "platform/file_io.h"

namespace {

// Largest directory DOS reads: 65536 entries of 32 bytes.
constexpr uint64_t maxDirectoryBytes = 65536 * 32;
// Contiguous clusters are read together, up to this many bytes at a time.
constexpr uint64_t maxReadBytes = 1 << 20;

// Cluster numbers start at 2, so a volume of 100 clusters has 2 to 101. Subtracting from cluster,
// not adding to the count, keeps the test from overflowing.
bool validCluster(const FatImage& image, uint32_t cluster) { return cluster >= 2 && cluster - 2 < image.clusterCount; }

uint64_t clusterOffset(const FatImage& image, uint32_t cluster) {
    return image.dataOffset + uint64_t(cluster - 2) * image.clusterBytes;
}

// The next cluster of a chain, or 0 at its end or where it is damaged (a
// free or bad cluster, or one outside the volume).
uint32_t nextCluster(const FatImage& image, uint32_t cluster) {
    uint32_t value = fatEntryValue(image.type, image.fat, cluster);
    return validCluster(image, value) ? value : 0;
}

// Short name bytes: blanks cut, 05h standing for E5h, code page 437, and
// lower case where the entry records that the name was typed so.
std::string shortNamePart(const uint8_t* bytes, int length, bool lower) {
    while (length > 0 && bytes[length - 1] == ' ') --length;
    std::string out;
    for (int i = 0; i < length; ++i) {
        uint8_t b = (i == 0 && bytes[0] == 0x05) ? 0xE5 : bytes[i];
        if (lower && b >= 'A' && b <= 'Z') b = uint8_t(b + 32);
        out += safeNameChar(cp437ToUnicode(b));
    }
    return out;
}

std::string joinShortName(const std::string& base, const std::string& ext) {
    return ext.empty() ? base : base + "." + ext;
}

// Collects the pieces of a long name that come before its short entry.
struct LongNameState {
    std::u16string units;  // 13 units per piece, piece 1 first
    int expected = 0;      // ordinal the next piece must have; 0 when none is pending
    uint8_t checksum = 0;
};

// Pieces are stored last first. A name of 20 units takes two: 42h (the 40h bit and ordinal 2)
// makes room for 26 units and fills the upper 13, then 01h fills the lower 13 and brings expected
// to 0. A piece out of turn or with another checksum throws the whole name away.
void addLongNamePiece(LongNameState& state, const uint8_t* e) {
    int ordinal = e[0] & 0x1F;
    if (e[0] & 0x40) {
        if (ordinal == 0) {
            state = {};
            return;
        }
        state.units.assign(size_t(ordinal) * 13, u'\0');
        state.expected = ordinal;
        state.checksum = e[13];
    } else if (state.expected == 0 || ordinal != state.expected || e[13] != state.checksum) {
        state = {};
        return;
    }
    static const int unitOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int i = 0; i < 13; ++i)
        state.units[size_t(ordinal - 1) * 13 + i] = char16_t(e[unitOffsets[i]] | (e[unitOffsets[i] + 1] << 8));
    state.expected = ordinal - 1;
}

// The long name for a short entry, when every piece was there and the
// checksum matches the short name.
std::string takeLongName(LongNameState& state, const uint8_t* e) {
    // expected is 0 also when no piece was seen, so units must be looked at too. The state is
    // emptied whether or not the name is good, or it could attach itself to a later entry.
    bool complete = state.expected == 0 && !state.units.empty() && shortNameChecksum(e) == state.checksum;
    std::string name = complete ? decodeLongName(state.units) : std::string();
    state.units.clear();
    state.expected = 0;
    return name;
}

bool isDotEntry(const uint8_t* e) {
    static const char dot[11] = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    static const char dotDot[11] = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    return std::equal(e, e + 11, dot) || std::equal(e, e + 11, dotDot);
}

FatEntry decodeEntry(const FatImage& image, const uint8_t* e, std::string longName) {
    FatEntry entry;
    std::string base = shortNamePart(e, 8, false), ext = shortNamePart(e + 8, 3, false);
    entry.dosName = joinShortName(base, ext);
    // Bits 08h and 10h of byte 12 mark base and extension as lower case: README.TXT with both set
    // is shown as readme.txt, while dosName keeps the capitals.
    entry.name = !longName.empty()
                     ? std::move(longName)
                     : joinShortName(shortNamePart(e, 8, e[12] & 0x08), shortNamePart(e + 8, 3, e[12] & 0x10));
    entry.attr = e[11];
    entry.time = readLe16(e + 22);
    entry.date = readLe16(e + 24);
    entry.size = readLe32(e + 28);
    entry.firstCluster = readLe16(e + 26);
    // Bytes 20 and 21 are the upper half of the cluster number on FAT32 only.
    if (image.type == FatType::fat32) entry.firstCluster |= uint32_t(readLe16(e + 20)) << 16;
    return entry;
}

// Goes through one block of raw directory entries; false at the end marker.
bool decodeEntries(const FatImage& image, const uint8_t* bytes, size_t length, LongNameState& longName,
                   std::vector<FatEntry>& entries, bool dosSearch) {
    for (size_t at = 0; at + 32 <= length; at += 32) {
        const uint8_t* e = bytes + at;
        if (e[0] == 0x00) return false;
        if (e[0] == 0xE5) {
            longName = {};
            continue;
        }
        // Tested before the volume label bit below, because a long name piece has 08h set as well.
        if ((e[11] & 0x3F) == 0x0F) {
            addLongNamePiece(longName, e);
            continue;
        }
        // Taken before the tests that skip an entry, so that a skipped entry uses up its long name
        // too.
        std::string name = takeLongName(longName, e);
        if (isDotEntry(e)) continue;
        if (e[11] & 0x08) continue;
        if (dosSearch && !dosSearchLists(e[11])) continue;
        entries.push_back(decodeEntry(image, e, std::move(name)));
    }
    return true;
}

// Reads a directory that lives in a cluster chain, marking its clusters as
// read so that no directory is read twice.
bool listClusterDirectory(FatImage& image, uint32_t first, std::vector<FatEntry>& entries, bool dosSearch) {
    // The marks outlast the call: listing the same directory again from this opened image returns
    // false, as does a damaged entry that leads back to a directory already read.
    if (!validCluster(image, first) || image.directoryRead[first]) return false;
    LongNameState longName;
    std::vector<uint8_t> block;
    uint64_t total = 0;
    uint32_t cluster = first;
    while (cluster != 0 && !image.directoryRead[cluster] && total < maxDirectoryBytes) {
        // A run of consecutive clusters is read at once.
        uint32_t runStart = cluster, runLength = 0;
        // Clusters 5, 6, 7 and 12 make one read of three clusters and another of one. cluster is
        // left at the first one outside the run, or at 0, which ends the outer loop.
        do {
            image.directoryRead[cluster] = true;
            ++runLength;
            total += image.clusterBytes;
            uint32_t next = nextCluster(image, cluster);
            cluster = next;
        } while (cluster == runStart + runLength && !image.directoryRead[cluster] && total < maxDirectoryBytes &&
                 uint64_t(runLength) * image.clusterBytes < maxReadBytes);
        block.resize(size_t(runLength) * image.clusterBytes);
        size_t got = readImageBytes(image, clusterOffset(image, runStart), block.data(), block.size());
        // Only getting nothing at the very start fails the listing; further on, the entries found
        // so far are kept.
        if (got == 0 && runStart == first) return false;
        if (!decodeEntries(image, block.data(), got, longName, entries, dosSearch)) break;
        if (got < block.size()) break;
    }
    return true;
}

bool listFixedRoot(FatImage& image, std::vector<FatEntry>& entries, bool dosSearch) {
    if (image.rootRead) return false;
    image.rootRead = true;
    std::vector<uint8_t> block(size_t(image.rootEntries) * 32);
    size_t got = readImageBytes(image, image.rootOffset, block.data(), block.size());
    if (got == 0) return false;
    LongNameState longName;
    decodeEntries(image, block.data(), got, longName, entries, dosSearch);
    return true;
}

}  // namespace

// Leaves out system files (04h) and volume labels (08h); hidden ones (02h) pass.
bool dosSearchLists(uint8_t attr) { return (attr & 0x0C) == 0; }

namespace {

// start is a pointer so that 0 can be a real offset; null leaves readFatLayout to find the volume.
// A failure leaves image closed and empty.
bool openFatLayout(FatImage& image, const std::string& path, const uint64_t* start) {
    closeFatImage(image);
    image.path = path;
    uint64_t bytes = 0;
    image.fd = openImageFile(path, bytes);
    if (image.fd < 0) return false;
    if (!(start ? readFatLayoutAt(image, bytes, *start) : readFatLayout(image, bytes))) {
        closeFatImage(image);
        return false;
    }
    return true;
}

}  // namespace

bool openFatImage(FatImage& image, const std::string& path) { return openFatLayout(image, path, nullptr); }

bool openFatImageAt(FatImage& image, const std::string& path, uint64_t start) {
    return openFatLayout(image, path, &start);
}

void closeFatImage(FatImage& image) {
    if (image.fd >= 0) ::close(image.fd);
    image = FatImage{};
}

bool isFatImageFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    FatImage image;
    bool ok = openFatImage(image, path);
    closeFatImage(image);
    return ok;
}

std::string fatVolumeLabel(FatImage& image) {
    FatLabelSlot slot;
    if (!findLabelSlot(image, slot) || !slot.isLabel) return {};
    int n = 11;
    while (n > 0 && slot.bytes[n - 1] < 0x21) --n;
    std::string label;
    for (int i = 0; i < n; ++i) {
        uint8_t b = (i == 0 && slot.bytes[0] == 0x05) ? 0xE5 : slot.bytes[i];
        label += safeNameChar(cp437ToUnicode(b));
    }
    return label;
}

uint64_t fatFreeBytes(const FatImage& image) {
    uint64_t freeClusters = 0;
    for (uint32_t c = 2; c - 2 < image.clusterCount; ++c)
        if (fatEntryValue(image.type, image.fat, c) == 0) ++freeClusters;
    return freeClusters * image.clusterBytes;
}

bool listFatDirectory(FatImage& image, uint32_t firstCluster, std::vector<FatEntry>& entries, bool dosSearch) {
    entries.clear();
    if (image.fd < 0) return false;
    if (firstCluster == fatRootDirectory) {
        if (image.type != FatType::fat32) return listFixedRoot(image, entries, dosSearch);
        firstCluster = image.rootCluster;
    }
    return listClusterDirectory(image, firstCluster, entries, dosSearch);
}

bool openFatFile(FatImage& image, const FatEntry& entry, FatFile& file) {
    file = FatFile{};
    if (image.fd < 0 || (entry.attr & 0x10)) return false;
    file.image = &image;
    file.size = entry.size;
    if (entry.size == 0) return true;
    if (!validCluster(image, entry.firstCluster)) return false;
    // The chain cannot be longer than the file needs, so a loop ends too.
    uint64_t needed = (uint64_t(entry.size) + image.clusterBytes - 1) / image.clusterBytes;
    uint32_t cluster = entry.firstCluster;
    // 5000 bytes in clusters of 2048 need (5000 + 2047) / 2048 = 3. A chain that breaks off sooner
    // still opens, and readFatFile then stops where its clusters run out.
    while (cluster != 0 && file.clusters.size() < needed) {
        file.clusters.push_back(cluster);
        cluster = nextCluster(image, cluster);
    }
    return true;
}

ssize_t readFatFile(const FatFile& file, uint64_t offset, void* buffer, size_t count, const std::string* where) {
    if (!file.image || offset >= file.size) return 0;
    const FatImage& image = *file.image;
    count = size_t(std::min<uint64_t>(count, file.size - offset));
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        uint64_t index = (offset + done) / image.clusterBytes;
        if (index >= file.clusters.size()) break;
        uint64_t within = (offset + done) % image.clusterBytes;
        // Offset 5000 in clusters of 2048 is index 2, 904 bytes in, so at most 1144 are taken
        // before the next cluster.
        size_t take = size_t(std::min<uint64_t>(count - done, image.clusterBytes - within));
        // errno is what tells a failed read of 0 bytes from a plain end, so an old value must not
        // be left in it. Once some bytes have been read they are returned, and the failure is left
        // for the next call to meet.
        errno = 0;
        size_t got =
            readImageBytes(image, clusterOffset(image, file.clusters[index]) + within, out + done, take, where);
        if (got == 0 && errno != 0 && done == 0) return -1;
        done += got;
        if (got < take) break;
    }
    return ssize_t(done);
}
