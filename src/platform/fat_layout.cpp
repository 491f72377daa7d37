#include "platform/fat_layout.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>

#include "base/text.h"
#include "platform/file_io.h"

namespace {

constexpr uint32_t sectorBytes = 512;
constexpr uint32_t fat12Limit = 4085;   // fewer clusters than this: FAT12
constexpr uint32_t fat16Limit = 65525;  // fewer than this: FAT16, else FAT32

bool isPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

uint32_t entryBits(FatType type) { return type == FatType::fat12 ? 12 : type == FatType::fat16 ? 16 : 32; }

// Parses the BIOS parameter block of a boot sector at volumeOffset. Every
// product is formed in 64 bits, so no value can wrap.
bool parseBootSector(FatImage& image, const uint8_t* b, uint64_t volumeOffset) {
    uint32_t bytesPerSector = readLe16(b + 11);
    uint32_t sectorsPerCluster = b[13];
    uint32_t reserved = readLe16(b + 14);
    uint32_t fatCount = b[16];
    uint32_t rootEntries = readLe16(b + 17);
    uint64_t totalSectors = readLe16(b + 19) ? readLe16(b + 19) : readLe32(b + 32);
    uint8_t media = b[21];
    uint64_t fatSectors = readLe16(b + 22) ? readLe16(b + 22) : readLe32(b + 36);
    if (bytesPerSector < 512 || bytesPerSector > 4096 || !isPowerOfTwo(bytesPerSector)) return false;
    if (!isPowerOfTwo(sectorsPerCluster) || sectorsPerCluster * bytesPerSector > 65536) return false;
    if (reserved == 0 || fatCount == 0 || fatCount > 4 || totalSectors == 0 || fatSectors == 0) return false;
    if (media != 0xF0 && media < 0xF8) return false;

    uint64_t rootSectors = (uint64_t(rootEntries) * 32 + bytesPerSector - 1) / bytesPerSector;
    uint64_t metaSectors = reserved + fatCount * fatSectors + rootSectors;
    if (metaSectors >= totalSectors) return false;
    uint64_t clusters = (totalSectors - metaSectors) / sectorsPerCluster;
    if (clusters == 0) return false;
    // The cluster count decides between FAT12 and FAT16; a boot sector with
    // the FAT32 fields (no fixed root, the 32-bit FAT size) is FAT32 even
    // when it has few clusters, as mkfs.fat makes small ones.
    bool fat32Fields = readLe16(b + 22) == 0 && rootEntries == 0;
    FatType type = fat32Fields ? FatType::fat32 : clusters < fat12Limit ? FatType::fat12 : FatType::fat16;
    if (!fat32Fields && (rootEntries == 0 || readLe16(b + 22) == 0 || clusters >= fat16Limit)) return false;

    // A FAT too small for the clusters leaves the clusters past it unusable.
    uint64_t capacity = fatSectors * bytesPerSector * 8 / entryBits(type);
    if (capacity < 3) return false;
    clusters = std::min<uint64_t>({clusters, capacity - 2, 0x0FFFFFF5});

    uint32_t activeFat = 0;
    if (type == FatType::fat32) {
        uint16_t extFlags = readLe16(b + 40);
        if ((extFlags & 0x80) && (extFlags & 0x0F) < fatCount) activeFat = extFlags & 0x0F;
        image.rootCluster = readLe32(b + 44) & 0x0FFFFFFF;
    }
    uint64_t sector = bytesPerSector;
    image.volumeOffset = volumeOffset;
    image.type = type;
    image.bytesPerSector = bytesPerSector;
    image.clusterBytes = sectorsPerCluster * bytesPerSector;
    image.clusterCount = uint32_t(clusters);
    image.rootEntries = rootEntries;
    uint64_t fatOffset = volumeOffset + (reserved + activeFat * fatSectors) * sector;
    image.rootOffset = volumeOffset + (reserved + fatCount * fatSectors) * sector;
    image.dataOffset = volumeOffset + metaSectors * sector;
    uint32_t signatureAt = type == FatType::fat32 ? 66 : 38;
    image.bootLabelOffset = b[signatureAt] == 0x29 ? volumeOffset + signatureAt + 5 : 0;

    // A boot sector may claim a FAT of a gigabyte; one that the image does
    // not hold is refused before any room is made for it.
    size_t fatBytes = size_t((uint64_t(clusters + 2) * entryBits(type) + 7) / 8);
    if (fatOffset > image.imageBytes || fatBytes > image.imageBytes - fatOffset) return false;
    image.fat.resize(fatBytes);
    if (readImageBytes(image, fatOffset, image.fat.data(), fatBytes) != fatBytes) return false;
    image.directoryRead.assign(size_t(clusters) + 2, false);
    return true;
}

bool isFatPartitionType(uint8_t type) {
    return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0B || type == 0x0C || type == 0x0E;
}

}  // namespace

size_t readImageBytes(const FatImage& image, uint64_t offset, void* buffer, size_t length, const std::string* where) {
    if (offset >= image.imageBytes) return 0;
    length = size_t(std::min<uint64_t>(length, image.imageBytes - offset));
    DeviceError context{0, false, false, image.path};
    if (where) context.inside = *where;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < length) {
        ssize_t n =
            deviceCall(context, [&] { return ::pread(image.fd, out + done, length - done, off_t(offset + done)); });
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

bool readFatLayout(FatImage& image, uint64_t fileBytes) {
    image.imageBytes = fileBytes;
    uint8_t boot[sectorBytes];
    if (readImageBytes(image, 0, boot, sectorBytes) != sectorBytes) return false;
    if (parseBootSector(image, boot, 0)) return true;
    // A whole disk: the first FAT partition of its partition table.
    if (boot[510] != 0x55 || boot[511] != 0xAA) return false;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* entry = boot + 446 + 16 * i;
        uint64_t start = uint64_t(readLe32(entry + 8)) * sectorBytes;
        if (!isFatPartitionType(entry[4]) || start == 0) continue;
        uint8_t volumeBoot[sectorBytes];
        if (readImageBytes(image, start, volumeBoot, sectorBytes) != sectorBytes) return false;
        return parseBootSector(image, volumeBoot, start);
    }
    return false;
}

bool readFatLayoutAt(FatImage& image, uint64_t fileBytes, uint64_t start) {
    image.imageBytes = fileBytes;
    uint8_t boot[sectorBytes];
    return readImageBytes(image, start, boot, sectorBytes) == sectorBytes && parseBootSector(image, boot, start);
}

uint32_t fatEntryValue(FatType type, const std::vector<uint8_t>& fat, uint32_t cluster) {
    switch (type) {
        case FatType::fat12: {
            size_t at = size_t(cluster) + cluster / 2;
            if (at + 1 >= fat.size()) return 0;
            uint16_t pair = readLe16(fat.data() + at);
            return (cluster & 1) ? pair >> 4 : pair & 0x0FFF;
        }
        case FatType::fat16: {
            size_t at = size_t(cluster) * 2;
            return at + 1 < fat.size() ? readLe16(fat.data() + at) : 0;
        }
        case FatType::fat32: {
            size_t at = size_t(cluster) * 4;
            return at + 3 < fat.size() ? readLe32(fat.data() + at) & 0x0FFFFFFF : 0;
        }
    }
    return 0;
}

bool findLabelSlot(const FatImage& image, FatLabelSlot& slot) {
    slot = FatLabelSlot{};
    bool haveFree = false;
    FatLabelSlot freeSlot;
    // The root as a list of byte ranges: the fixed area, or its cluster chain
    // followed for no more clusters than a directory may have.
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    if (image.type != FatType::fat32) {
        ranges.push_back({image.rootOffset, uint64_t(image.rootEntries) * 32});
    } else {
        uint32_t cluster = image.rootCluster;
        uint64_t limit = 65536 * 32 / image.clusterBytes + 1;
        while (cluster >= 2 && cluster - 2 < image.clusterCount && ranges.size() < limit) {
            ranges.push_back({image.dataOffset + uint64_t(cluster - 2) * image.clusterBytes, image.clusterBytes});
            cluster = fatEntryValue(image.type, image.fat, cluster);
        }
    }
    std::vector<uint8_t> block;
    for (auto [start, length] : ranges) {
        block.resize(size_t(length));
        size_t got = readImageBytes(image, start, block.data(), block.size());
        for (size_t at = 0; at + 32 <= got; at += 32) {
            const uint8_t* e = block.data() + at;
            if (haveFree && freeSlot.endMarker) {
                freeSlot.nextOffset = start + at;
                slot = freeSlot;
                return true;
            }
            bool isFree = e[0] == 0x00 || e[0] == 0xE5;
            if (!isFree && (e[11] & 0x08) && (e[11] & 0x3F) != 0x0F) {
                slot.offset = start + at;
                std::copy(e, e + 32, slot.bytes);
                slot.isLabel = true;
                return true;
            }
            if (isFree && !haveFree) {
                haveFree = true;
                freeSlot.offset = start + at;
                std::copy(e, e + 32, freeSlot.bytes);
                freeSlot.endMarker = e[0] == 0x00;
            }
        }
        if (got < block.size()) break;
    }
    slot = freeSlot;
    return haveFree;
}

uint8_t shortNameChecksum(const uint8_t* name11) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

std::string safeNameChar(char32_t c) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == '/' || c == '\\') return "?";
    std::string out;
    appendUtf8(out, c);
    return out;
}

std::string decodeLongName(const std::u16string& units) {
    std::string name;
    for (size_t i = 0; i < units.size() && units[i] != 0; ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = '?';
        }
        name += safeNameChar(c);
    }
    return name;
}
