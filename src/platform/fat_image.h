// Diskette and disk images read as the DOS volumes they hold: FAT12, FAT16
// and FAT32, parsed from the image file itself, so no mount and no root are
// needed. Every read and write goes through the file layer's deviceCall, so
// a failing medium reaches the critical-error box.
//
// Damaged images are expected: every value of the boot sector is checked
// before it is used, no read leaves the image, FAT chains that loop or leave
// the volume end where the damage starts, and a directory whose clusters
// were already read as a directory (one that contains itself, or two that
// share clusters) is not read again. What is damaged is skipped; the rest is
// read.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class FatType { fat12, fat16, fat32 };

// An open image and the layout its boot sector gives. Filled by
// openFatImage; the reading functions below change only the bookkeeping of
// directories already read.
struct FatImage {
    int fd = -1;
    std::string path;
    uint64_t imageBytes = 0;    // length of the image file
    uint64_t volumeOffset = 0;  // where the FAT volume starts in the file
    FatType type = FatType::fat12;
    uint32_t bytesPerSector = 0;
    uint32_t clusterBytes = 0;
    uint32_t clusterCount = 0;  // data clusters, numbered 2 .. clusterCount + 1
    uint64_t rootOffset = 0;    // FAT12/16: the fixed root directory
    uint32_t rootEntries = 0;
    uint32_t rootCluster = 0;         // FAT32: first cluster of the root directory
    uint64_t dataOffset = 0;          // cluster 2, from the start of the file
    uint64_t bootLabelOffset = 0;     // label field of the boot sector; 0 when it has none
    std::vector<uint8_t> fat;         // the raw bytes of the active FAT
    std::vector<bool> directoryRead;  // clusters already read as a directory
    bool rootRead = false;            // the fixed root has been read
};

// First cluster that stands for the root directory in listFatDirectory.
constexpr uint32_t fatRootDirectory = 0;

// One directory entry as the image stores it.
struct FatEntry {
    std::string name;     // the long name where the image has a valid one, else
                          // the DOS name in the case the entry records
    std::string dosName;  // 8.3 with the dot, as stored (upper case)
    uint8_t attr = 0;     // the attribute byte as stored
    uint32_t size = 0;
    uint16_t date = 0;  // DOS packed date of the last write, as stored
    uint16_t time = 0;
    uint32_t firstCluster = 0;
};

// Opens an image (a file or a block device) and reads its boot sector and FAT. False (the image closed)
// when the file cannot be read or holds no FAT volume whose layout makes
// sense; a whole-disk image is read from its first FAT partition.
bool openFatImage(FatImage& image, const std::string& path);
// The FAT volume that begins at start in path (a partition of a disk).
bool openFatImageAt(FatImage& image, const std::string& path, uint64_t start);
void closeFatImage(FatImage& image);
// True when path is a regular file that openFatImage would accept.
bool isFatImageFile(const std::string& path);

// The volume label as DOS finds it: the first volume-label entry of the root
// directory, trailing blanks and controls removed; empty when there is none.
std::string fatVolumeLabel(FatImage& image);
// Free clusters times the cluster size.
uint64_t fatFreeBytes(const FatImage& image);

// The entries of the directory that begins at firstCluster (fatRootDirectory
// for the root), in the order they are stored, without deleted entries,
// long-name pieces, the volume label, "." and "..". With dosSearch, only
// what a DOS search for normal, read-only, archive, hidden files and
// directories lists: no system files either. False when the directory cannot be read at all
// (its first cluster is out of range, already read as a directory, or
// unreadable); a directory damaged further on gives the entries before the
// damage.
bool listFatDirectory(FatImage& image, uint32_t firstCluster, std::vector<FatEntry>& entries, bool dosSearch = true);
// True for the entries a DOS search with normal, hidden and directory
// attributes lists.
bool dosSearchLists(uint8_t attr);

// A file of the image opened for reading: its clusters, found once.
struct FatFile {
    FatImage* image = nullptr;
    uint32_t size = 0;               // as the directory entry gives it
    std::vector<uint32_t> clusters;  // the chain, cut where it is damaged
};

// False when the entry is a directory or its first cluster is out of range
// (an empty file opens with no clusters).
bool openFatFile(FatImage& image, const FatEntry& entry, FatFile& file);
// Reads up to count bytes at offset. Returns the bytes read: fewer than
// asked at the end of the file or where its chain is damaged or leaves the
// image, -1 after a device error. where: the file's path in the image
// (DeviceError::inside).
ssize_t readFatFile(const FatFile& file, uint64_t offset, void* buffer, size_t count,
                    const std::string* where = nullptr);
