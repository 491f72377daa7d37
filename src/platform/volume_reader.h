// A volume as the disk reader sees it: a directory tree of the running
// system (a drive's directory, a mounted medium, a typed path) or a disk
// image. A volume is one of its kinds, each with its own reader; a new kind
// is one more reader and one more alternative below.
//
// All system calls that can meet a failing medium go through the file
// layer's deviceCall, so no medium, a vanished device or an I/O error reach
// the critical-error box; ordinary failures (no permission, a file that
// vanished) are returned quietly.
#pragma once
#include <sys/types.h>
#include <cerrno>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/directory_volume.h"
#include "platform/disc_volume.h"
#include "platform/fat_volume.h"
#include "platform/file_system_volume.h"
#include "platform/volume_entry.h"

// What every kind of volume reads. The handles (VolumeDirectory,
// VolumeFile) arrive cleared; closing them clears them afterwards.
template <class Kind>
concept VolumeReader = requires(Kind& kind, VolumeDirectory& directory, const VolumeEntry& entry,
                                std::vector<VolumeEntry>& entries, VolumeFile& file, void* buffer) {
    { kind.label() } -> std::same_as<std::string>;
    { std::as_const(kind).freeBytes() } -> std::same_as<double>;
    { kind.openRoot(directory) } -> std::same_as<bool>;
    { kind.openSubdirectory(std::as_const(directory), entry, directory) } -> std::same_as<bool>;
    kind.closeDirectory(directory);
    { kind.list(directory, entries) } -> std::same_as<bool>;
    { kind.openFile(std::as_const(directory), entry, file) } -> std::same_as<bool>;
    { kind.read(file, uint64_t(0), buffer, size_t(0)) } -> std::same_as<ssize_t>;
    kind.closeFile(file);
    { kind.writeLabel(std::string()) } -> std::same_as<bool>;
};

// No volume open: nothing to list, read or label.
struct NoVolume {
    std::string label() { return {}; }
    double freeBytes() const { return 0; }
    bool openRoot(VolumeDirectory&) { return false; }
    bool openSubdirectory(const VolumeDirectory&, const VolumeEntry&, VolumeDirectory&) { return false; }
    void closeDirectory(VolumeDirectory&) {}
    bool list(VolumeDirectory&, std::vector<VolumeEntry>&) { return false; }
    bool openFile(const VolumeDirectory&, const VolumeEntry&, VolumeFile&) { return false; }
    ssize_t read(VolumeFile&, uint64_t, void*, size_t) { return -1; }
    void closeFile(VolumeFile&) {}
    bool writeLabel(const std::string&) { return false; }
};

// Open files and directories point into their volume, which therefore is
// neither copied nor moved: it is opened and closed where it lies.
using Volume = std::variant<NoVolume, DirectoryVolume, FatVolume, DiscVolume, FileSystemVolume>;

// Which partition of a partitioned image or disk the next openVolume
// reads: 0 the one partition there is with a file system, else the one
// Linux numbers so (sdb1, sdb5, ...). Set by the Update screen and --read
// before they open a volume; reset to 0.
extern int chosenPartition;
void resetVolumeReader();

// Why openVolume failed, beside the system's errno values.
constexpr int errNoFileSystem = EMEDIUMTYPE;    // no file system or partition table we read
constexpr int errSeveralPartitions = ENOTUNIQ;  // several partitions with file systems, none chosen
constexpr int errNoSuchPartition = ENXIO;       // no partition of the chosen number
// What errNoFileSystem says to the user.
extern const char* const noFileSystemText;

// Opens the volume at path: a directory, an image file or a block device
// (FAT, ISO 9660 for CDs and DVDs, or a file system The Sleuth Kit reads,
// or a partition table holding one), a mounted block device through the
// directory where it is mounted. mounted names the block device mounted
// at a directory (empty for a plain directory) and its label. False (with
// errno) when it cannot be opened: errNoFileSystem for a file that holds
// nothing we read (a damaged one included), errSeveralPartitions,
// errNoSuchPartition; device errors first pass the critical-error box.
bool openVolume(Volume& volume, const std::string& path, const MountedDevice& mounted = {});
// The partitions of the table at the start of path (none when it has no
// table), for choosing one: false (errno) when path cannot be read.
bool listPartitions(const std::string& path, std::vector<PartitionInfo>& partitions);
void closeVolume(Volume& volume);

// A directory of the running system with no device mounted there: it
// cannot hold a label.
bool isPlainDirectory(const Volume& volume);

// The volume label, trailing blanks and controls removed; empty for none.
std::string volumeLabel(Volume& volume);
// Free bytes on the volume.
double volumeFreeBytes(const Volume& volume);
// What went wrong while an image's tree was read (what came before is
// kept); empty when nothing did.
std::string volumeDamage(const Volume& volume);
// The bytes in use on the file system when the volume is the whole of it
// (its top directory); below zero when that is not known.
double volumeUsedBytes(const Volume& volume);

bool openRootDirectory(Volume& volume, VolumeDirectory& directory);
// Opens a subdirectory listed in parent. False when it cannot be opened or is
// no longer a directory on the same filesystem and mount (a bind mount of a
// directory above would make the walk endless).
bool openSubdirectory(Volume& volume, const VolumeDirectory& parent, const VolumeEntry& entry, VolumeDirectory& child);
void closeDirectory(Volume& volume, VolumeDirectory& directory);

// Appends the directory's entries in the order the directory gives them,
// system and special files included (the caller filters by attribute). An
// entry that vanishes while it is listed is left out. False when the listing
// stopped on an error; what was listed before stays in entries.
bool listDirectory(Volume& volume, VolumeDirectory& directory, std::vector<VolumeEntry>& entries);

// Opens a file listed in directory for reading; false when it cannot be
// opened (device errors first pass the critical-error box).
bool openVolumeFile(Volume& volume, const VolumeDirectory& directory, const VolumeEntry& entry, VolumeFile& file);
// Up to count bytes at offset: the number read, 0 at the end, -1 on an error.
ssize_t readVolumeFile(Volume& volume, VolumeFile& file, uint64_t offset, void* buffer, size_t count);
void closeVolumeFile(Volume& volume, VolumeFile& file);
// Where an open file of an image lies in the image file when its bytes are
// there in one piece: the image's descriptor (owned by the volume) and the
// offset. False when they are not, or the volume's kind cannot tell; the
// file is then read with readVolumeFile.
bool volumeFileWindow(Volume& volume, const VolumeFile& file, int* fd, uint64_t* offset);

// Writes label (up to 11 characters) to the volume: a mounted device through
// its filesystem's labelling tool, an image directly. A failure reaches the
// user through the critical-error box. False when nothing was written,
// always for a plain directory, which cannot hold a label.
bool writeLabel(Volume& volume, std::string_view label);
