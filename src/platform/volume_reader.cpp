/*
 * Opens a path as one of the volume kinds and hands later calls on labels, directories and files
 * to the reader held in the variant. openVolume picks the way in from stat: a regular file goes to
 * openImage, a block device to its mount point or else to openImage, anything else to
 * DirectoryVolume. openImage tries several readers in turn, each built inside the caller's Volume,
 * so the next attempt destroys the one that failed. A failed open leaves NoVolume behind. Handles
 * point into the reader, so they have to be closed before the volume is closed or opened again.
 */
#include "platform/volume_reader.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>

#include "base/text.h"
#include "platform/drives.h"
#include "platform/file_io.h"

// A reader lacking a required member fails here by name instead of deep inside a visit. A new
// alternative of Volume needs its own line.
static_assert(VolumeReader<NoVolume>);
static_assert(VolumeReader<DirectoryVolume>);
static_assert(VolumeReader<FatVolume>);
static_assert(VolumeReader<DiscVolume>);
static_assert(VolumeReader<FileSystemVolume>);

// Read by openImage and not reset by it: a choice stays in force for later openings until it is
// written again or resetVolumeReader runs.
int chosenPartition = 0;
const char* const noFileSystemText = "no FAT, ISO 9660, ext, NTFS, exFAT or HFS+ file system or partition table found";

void resetVolumeReader() { chosenPartition = 0; }

namespace {

// Runs call on the reader of the volume's kind.
template <class Call>
decltype(auto) onReader(Volume& volume, Call call) {
    // std::visit compiles the call for each alternative and wants one return type from all of
    // them, which is why the concept pins the result types.
    return std::visit([&](auto& kind) -> decltype(auto) { return call(kind); }, volume);
}

// Back to no volume, errno kept for the caller.
bool closedWithErrno(Volume& volume, int err) {
    // Destroying the reader may change errno, so the value comes in as a copy and is set
    // afterwards.
    closeVolume(volume);
    errno = err;
    return false;
}

// The partition the choice names; errno set when there is none.
const PartitionInfo* choosePartition(const std::vector<PartitionInfo>& partitions, int chosen) {
    const PartitionInfo* found = nullptr;
    int withFileSystem = 0;
    for (const PartitionInfo& p : partitions) {
        // Without a choice the last partition with a file system is kept, which is the only one
        // once the count below has passed. With a choice of 5, number 5 is taken even if its file
        // system is empty.
        if (chosen ? int(p.number) == chosen : !p.fileSystem.empty()) found = &p;
        withFileSystem += p.fileSystem.empty() ? 0 : 1;
    }
    if (!chosen && withFileSystem > 1) {
        errno = errSeveralPartitions;
        return nullptr;
    }
    if (!found) errno = chosen ? errNoSuchPartition : errNoFileSystem;
    return found;
}

// A partition: FAT on its own reader, anything else through The Sleuth Kit.
bool openPartition(Volume& volume, const std::string& path, const PartitionInfo& p) {
    if (p.fileSystem == "vfat") {
        FatVolume& fat = volume.emplace<FatVolume>();
        fat.partitionChosen = true;
        if (openFatImageAt(fat.image, path, p.start)) return true;
    }
    if (volume.emplace<FileSystemVolume>().open(path, p.start, p.length)) return true;
    // Only a device error keeps its own errno; other failures count as nothing readable.
    return closedWithErrno(volume, isDeviceError(errno) ? errno : errNoFileSystem);
}

// FAT or ISO 9660 where the image begins, else a partition table, else a
// file system The Sleuth Kit knows. A disk whose table only the FAT reader
// finds keeps being read from its first FAT partition.
bool openImage(Volume& volume, const std::string& path) {
    bool fatPartition = false;
    // With a partition chosen these attempts are skipped, or a file system at the image's start
    // would win over the choice.
    if (!chosenPartition) {
        FatVolume& fat = volume.emplace<FatVolume>();
        if (fat.open(path)) {
            if (fat.image.volumeOffset == 0) return true;
            fatPartition = true;
        }
        DiscVolume& disc = volume.emplace<DiscVolume>();
        // Cleared so that an errno left by the FAT attempt is not taken for a device error of this
        // one.
        errno = 0;
        if (disc.open(path)) return true;
        if (isDeviceError(errno)) return closedWithErrno(volume, errno);
    }
    closeVolume(volume);
    std::vector<PartitionInfo> partitions;
    if (!listImagePartitions(path, partitions)) return closedWithErrno(volume, errno);
    if (!partitions.empty()) {
        const PartitionInfo* p = choosePartition(partitions, chosenPartition);
        return p ? openPartition(volume, path, *p) : closedWithErrno(volume, errno);
    }
    if (chosenPartition) return closedWithErrno(volume, errNoSuchPartition);
    if (volume.emplace<FileSystemVolume>().open(path)) return true;
    // Saved because the FAT retry can overwrite errno. The retry opens afresh, since the first
    // FatVolume was destroyed when DiscVolume took its place.
    int err = errno;
    if (fatPartition && volume.emplace<FatVolume>().open(path)) return true;
    return closedWithErrno(volume, isDeviceError(err) ? err : errNoFileSystem);
}

}  // namespace

bool openVolume(Volume& volume, const std::string& path, const MountedDevice& mounted) {
    closeVolume(volume);
    DeviceError context{0, false, false, path};
    context.noIgnore = true;  // Ignore cannot stand in for a stat
    struct stat st;
    if (deviceCall(context, [&] { return ::stat(path.c_str(), &st); }) != 0) return false;
    if (S_ISREG(st.st_mode)) return openImage(volume, path);
    if (S_ISBLK(st.st_mode)) {
        // A mounted device is read where it is mounted, as the system sees it.
        for (const MountEntry& m : readMountTable()) {
            // Device numbers are compared, not names, so a symbolic link to the device matches
            // too. Mount sources that are no block device, such as proc, just fail the test.
            struct stat dev;
            if (::stat(m.device.c_str(), &dev) == 0 && S_ISBLK(dev.st_mode) && dev.st_rdev == st.st_rdev)
                return openVolume(volume, m.mountPoint, {path, m.fsType, deviceLabel(m.device)});
        }
        return openImage(volume, path);
    }
    if (volume.emplace<DirectoryVolume>().open(path, mounted)) return true;
    return closedWithErrno(volume, errno);
}

void closeVolume(Volume& volume) { volume.emplace<NoVolume>(); }

bool isPlainDirectory(const Volume& volume) {
    const DirectoryVolume* directory = std::get_if<DirectoryVolume>(&volume);
    return directory && directory->mounted.device.empty();
}

// The cast keeps UTF-8 bytes from 0x80 up from counting as negative and being trimmed. Only the
// end is cut: " A " becomes " A".
std::string volumeLabel(Volume& volume) {
    std::string label = onReader(volume, [](auto& kind) { return kind.label(); });
    while (!label.empty() && static_cast<unsigned char>(label.back()) < 0x21) label.pop_back();
    return label;
}

double volumeFreeBytes(const Volume& volume) {
    return std::visit([](const auto& kind) { return kind.freeBytes(); }, volume);
}

bool listPartitions(const std::string& path, std::vector<PartitionInfo>& partitions) {
    return listImagePartitions(path, partitions);
}

std::string volumeDamage(const Volume& volume) {
    const FileSystemVolume* fs = std::get_if<FileSystemVolume>(&volume);
    return fs ? fs->image.damage : std::string();
}

double volumeUsedBytes(const Volume& volume) {
    const auto* directory = std::get_if<DirectoryVolume>(&volume);
    if (!directory || directory->rootFd < 0) return -1;
    // A directory below the top holds only part of what the file system uses.
    struct stat top, parent;
    if (::fstat(directory->rootFd, &top) != 0 || ::fstatat(directory->rootFd, "..", &parent, 0) != 0) return -1;
    // The top is where ".." lies on another device (a mount point) or is the directory itself (the
    // root). An ordinary subdirectory has the same device and another inode, and yields -1.
    bool isTop = top.st_dev != parent.st_dev || top.st_ino == parent.st_ino;
    struct statvfs vfs;
    if (!isTop || ::fstatvfs(directory->rootFd, &vfs) != 0) return -1;
    // f_bfree includes the blocks reserved for root, so these do not count as used. With 1000
    // blocks, 400 free and 4096 bytes each, the result is 2457600.
    return double(vfs.f_blocks - vfs.f_bfree) * double(vfs.f_frsize);
}

bool openRootDirectory(Volume& volume, VolumeDirectory& directory) {
    directory = VolumeDirectory{};
    return onReader(volume, [&](auto& kind) { return kind.openRoot(directory); });
}

bool openSubdirectory(Volume& volume, const VolumeDirectory& parent, const VolumeEntry& entry, VolumeDirectory& child) {
    // Cleared before parent is read, so child must not be the same object as parent.
    child = VolumeDirectory{};
    return onReader(volume, [&](auto& kind) { return kind.openSubdirectory(parent, entry, child); });
}

void closeDirectory(Volume& volume, VolumeDirectory& directory) {
    // The reader needs the handle's contents to close it, so clearing comes second.
    onReader(volume, [&](auto& kind) { kind.closeDirectory(directory); });
    directory = VolumeDirectory{};
}

bool listDirectory(Volume& volume, VolumeDirectory& directory, std::vector<VolumeEntry>& entries) {
    return onReader(volume, [&](auto& kind) { return kind.list(directory, entries); });
}

bool openVolumeFile(Volume& volume, const VolumeDirectory& directory, const VolumeEntry& entry, VolumeFile& file) {
    file = VolumeFile{};
    return onReader(volume, [&](auto& kind) { return kind.openFile(directory, entry, file); });
}

ssize_t readVolumeFile(Volume& volume, VolumeFile& file, uint64_t offset, void* buffer, size_t count) {
    return onReader(volume, [&](auto& kind) { return kind.read(file, offset, buffer, count); });
}

bool volumeFileWindow(Volume& volume, const VolumeFile& file, int* fd, uint64_t* offset) {
    return onReader(volume, [&](auto& kind) {
        // window is optional and not part of the concept: a kind without it compiles to false and
        // leaves fd and offset untouched.
        if constexpr (requires { kind.window(file, fd, offset); })
            return kind.window(file, fd, offset);
        else
            return false;
    });
}

void closeVolumeFile(Volume& volume, VolumeFile& file) {
    onReader(volume, [&](auto& kind) { kind.closeFile(file); });
    file = VolumeFile{};
}

bool writeLabel(Volume& volume, std::string_view label) {
    std::string text = textLeft(label, 11);
    return onReader(volume, [&](auto& kind) { return kind.writeLabel(text); });
}
