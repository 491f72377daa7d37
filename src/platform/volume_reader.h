// A volume as the disk reader sees it: a directory tree of the running
// system (a drive's directory, a mounted medium, a typed path) or a disk
// image. One record with a kind tag; every operation below dispatches on the
// kind, so a new kind of volume is one more case in each of them.
//
// All system calls that can meet a failing medium go through the file
// layer's deviceCall, so no medium, a vanished device or an I/O error reach
// the critical-error box; ordinary failures (no permission, a file that
// vanished) are returned quietly.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/disc_image.h"
#include "platform/fat_image.h"

enum class VolumeKind { none, directory, fatImage, discImage };

struct Volume {
    VolumeKind kind = VolumeKind::none;
    std::string path;    // the directory or image file as opened
    std::string device;  // directory: the block device mounted at path, else empty
    std::string fsType;  // directory: that device's filesystem type, else empty
    std::string label;   // directory: the device's label as udev publishes it
    int rootFd = -1;     // directory: the open root directory
    dev_t fsDevice = 0;  // directory: the root's filesystem; the walk stays on it
    uint64_t mountId = 0;  // directory: the root's mount (0: not known); a bind mount is another
    FatImage image;      // fatImage: the open image
    DiscImage disc;      // discImage: the open image and its tree
};

// One directory of a volume, open for listing and for opening what it holds.
struct VolumeDirectory {
    int fd = -1;                          // directory kind
    uint32_t cluster = fatRootDirectory;  // fatImage kind: its first cluster
    uint32_t discFile = 0;                // discImage kind: its index in the tree
};

// One entry of a directory listing, "." and ".." never among them.
struct VolumeEntry {
    std::string rawName;   // the name as the directory holds it; opens the entry
    std::string name;      // the stored form: valid UTF-8, controls as "?"
    uint8_t attr = 0;      // DOS attribute byte (10h directory, 04h system/special, ...)
    bool isDirectory = false;
    bool otherDevice = false;  // a mount point of another filesystem: listed, not walked
    uint64_t size = 0;
    uint16_t date = 0;         // DOS packed date
    uint32_t cluster = 0;      // fatImage kind: the entry's first cluster
    uint32_t discFile = 0;     // discImage kind: the entry's index in the tree
};

// A file of a volume open for reading at any offset (archives).
struct VolumeFile {
    int fd = -1;        // directory kind
    uint64_t length = 0;
    FatFile fatFile;    // fatImage kind
    uint32_t discFile = 0;  // discImage kind
    std::string path;   // for the critical-error box
};

// Opens the volume at path: a directory, or an image file (FAT, or ISO
// 9660 for CDs and DVDs). device and
// fsType name the block device mounted there (empty for a plain directory);
// they are used for the label. False (with errno) when it cannot be opened,
// EMEDIUMTYPE for a file that is neither image (a damaged one included);
// device errors first pass the critical-error box.
bool openVolume(Volume& volume, const std::string& path, const std::string& device = {},
                const std::string& fsType = {});
void closeVolume(Volume& volume);

// The volume label, trailing blanks and controls removed; empty for none.
std::string volumeLabel(Volume& volume);
// Free bytes on the volume.
double volumeFreeBytes(const Volume& volume);

bool openRootDirectory(Volume& volume, VolumeDirectory& directory);
// Opens a subdirectory listed in parent. False when it cannot be opened or is
// no longer a directory on the same filesystem and mount (a bind mount of a
// directory above would make the walk endless).
bool openSubdirectory(Volume& volume, const VolumeDirectory& parent, const VolumeEntry& entry,
                      VolumeDirectory& child);
void closeDirectory(Volume& volume, VolumeDirectory& directory);

// Appends the directory's entries in the order the directory gives them,
// system and special files included (the caller filters by attribute). An
// entry that vanishes while it is listed is left out. False when the listing
// stopped on an error; what was listed before stays in entries.
bool listDirectory(Volume& volume, VolumeDirectory& directory, std::vector<VolumeEntry>& entries);

// The same as openSubdirectory and listDirectory for a directory of the
// running system, for threads other than the main one: no critical-error
// box and no test hooks, which belong to the main thread. Any failure
// (-1, false) means the main thread must do it again itself; a listing
// that fails leaves entries partly filled.
int openSubdirectoryQuietly(int parentFd, const std::string& rawName, dev_t fsDevice, uint64_t mountId);
bool listDirectoryQuietly(int fd, dev_t fsDevice, std::vector<VolumeEntry>& entries);

// Opens a file listed in directory for reading; false when it cannot be
// opened (device errors first pass the critical-error box).
bool openVolumeFile(Volume& volume, const VolumeDirectory& directory, const VolumeEntry& entry,
                    VolumeFile& file);
// Up to count bytes at offset: the number read, 0 at the end, -1 on an error.
ssize_t readVolumeFile(Volume& volume, VolumeFile& file, uint64_t offset, void* buffer, size_t count);
void closeVolumeFile(Volume& volume, VolumeFile& file);

// Writes label (up to 11 characters) to the volume: a mounted device through
// its filesystem's labelling tool, an image directly. A failure reaches the
// user through the critical-error box. False when nothing was written,
// always for a plain directory, which cannot hold a label.
bool writeLabel(Volume& volume, std::string_view label);

// DOS packed date of a modification time, in local time, clamped to
// 1 Jan 1980 - 31 Dec 2107.
uint16_t dosDateOf(int64_t seconds);
