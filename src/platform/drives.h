// Drive letters. A-Z stand for directories: --drive X=PATH maps a letter to
// a directory, an image file or a block device (then to wherever that device
// is mounted now, so a changed medium is found again); the letters not given
// go to the mount points of removable and USB block devices, in device order.
// A letter that maps to nothing is an invalid drive.
#pragma once
#include <string>
#include <vector>

// One line of the mount table.
struct MountEntry {
    std::string device;      // e.g. /dev/sdb1
    std::string mountPoint;  // where it is mounted
    std::string fsType;      // vfat, exfat, ext4, ...
};

// Where the mount table, the label links and the block devices are read
// from; tests point them at their own files.
extern std::string mountTableFile;     // /proc/self/mounts
extern std::string byLabelDirectory;   // /dev/disk/by-label
extern std::string sysBlockDirectory;  // /sys/block

// A letter mapped by --drive X=PATH.
struct DriveOption {
    char letter;       // A-Z
    std::string path;  // a directory, a block device or an image file
};
// The --drive mappings, set by start-up (tests set their own); a letter given
// twice takes the last.
void setGivenDrives(std::vector<DriveOption> drives);
// No given drives; the host's own tables.
void resetDrives();

// The mount table, in mount order; empty when it cannot be read.
std::vector<MountEntry> readMountTable();
// The label udev publishes for device (its link in byLabelDirectory, the
// \xNN escapes decoded); empty when it has none.
std::string deviceLabel(const std::string& device);
// Whether a block device (a partition or a whole disk) is removable or on USB.
bool isRemovableDevice(const std::string& device);

// What a letter stands for when it is read.
struct DriveTarget {
    std::string directory;    // directory, image file or unmounted device; empty: invalid drive
    std::string device;       // the block device mounted at directory, if any
    std::string fsType;       // its filesystem type
    std::string label;        // its label, if udev publishes one
    bool notMounted = false;  // mapped to a block device that is not mounted now (read directly)
};

// Resolves a letter (A-Z, either case) now.
DriveTarget resolveDrive(char letter);
// The directory (or image) a letter stands for, for the screen; empty for
// an invalid drive, the device itself for one that is not mounted.
std::string driveDescription(char letter);
// The mount entry whose mount point is directory, if any (device empty if none).
MountEntry mountAt(const std::string& directory);
