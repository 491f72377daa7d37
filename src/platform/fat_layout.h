// The inner parts of the image reader shared by its reading and label
// writing halves: byte order, the boot sector, FAT entries, bounded reads
// and the root directory's label slot. Used only by the fat_*.cpp files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fat_image.h"

inline uint16_t readLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t readLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Checks the boot sector of the image (or of its first FAT partition) and
// fills the layout and the FAT. False when a value is out of range or the
// FAT cannot be read.
bool readFatLayout(FatImage& image, uint64_t fileBytes);
// The same for the FAT volume that begins at start (a chosen partition).
bool readFatLayoutAt(FatImage& image, uint64_t fileBytes, uint64_t start);

// The value of FAT entry cluster in the raw table (FAT32 without its top four
// bits); 0 for an entry the table does not hold.
uint32_t fatEntryValue(FatType type, const std::vector<uint8_t>& fat, uint32_t cluster);

// Reads up to length bytes at a file offset, never past the end of the
// image; returns the bytes read. After a device error errno is set. where:
// the file of the image the bytes belong to, if one (DeviceError::inside).
size_t readImageBytes(const FatImage& image, uint64_t offset, void* buffer, size_t length,
                      const std::string* where = nullptr);

// Where the label lives in the root directory: the first volume-label entry
// as DOS finds it, or else the first free slot.
struct FatLabelSlot {
    uint64_t offset = 0;  // file offset of the 32-byte entry
    uint8_t bytes[32] = {};
    bool isLabel = false;     // a label entry (else a free slot)
    bool endMarker = false;   // the free slot ended the directory
    uint64_t nextOffset = 0;  // the slot after it, when there is one in the directory
};
bool findLabelSlot(const FatImage& image, FatLabelSlot& slot);

uint8_t shortNameChecksum(const uint8_t* name11);
// A long name from its UTF-16 units, up to the first 0; "" when unusable.
std::string decodeLongName(const std::u16string& units);
// One character of a name as stored: controls and path separators become "?".
std::string safeNameChar(char32_t c);
