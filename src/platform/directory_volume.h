// A volume that is a directory tree of the running system: a drive's
// directory, a mounted medium, a typed path. The walk stays on the
// filesystem and mount of its top directory.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/volume_entry.h"

// The block device mounted at a directory, as the drive table names it;
// all empty for a plain directory.
struct MountedDevice {
    std::string device;
    std::string fsType;  // that device's filesystem type
    std::string label;   // the device's label as udev publishes it
};

struct DirectoryVolume {
    std::string path;  // the directory as opened
    MountedDevice mounted;
    int rootFd = -1;       // the open top directory
    dev_t fsDevice = 0;    // the top directory's filesystem
    uint64_t mountId = 0;  // its mount (0: not known); a bind mount is another

    DirectoryVolume() = default;
    DirectoryVolume(const DirectoryVolume&) = delete;
    DirectoryVolume& operator=(const DirectoryVolume&) = delete;
    ~DirectoryVolume();

    // False (with errno) when path is no directory that can be opened.
    bool open(const std::string& directory, const MountedDevice& device);
    std::string label();
    double freeBytes() const;
    bool openRoot(VolumeDirectory& directory);
    bool openSubdirectory(const VolumeDirectory& parent, const VolumeEntry& entry, VolumeDirectory& child);
    void closeDirectory(VolumeDirectory& directory);
    bool list(VolumeDirectory& directory, std::vector<VolumeEntry>& entries);
    bool openFile(const VolumeDirectory& directory, const VolumeEntry& entry, VolumeFile& file);
    ssize_t read(VolumeFile& file, uint64_t offset, void* buffer, size_t count);
    void closeFile(VolumeFile& file);
    // Through the device's labelling tool; false for a plain directory.
    bool writeLabel(const std::string& label);
};

// The same as DirectoryVolume::openSubdirectory and list, for threads other
// than the main one: no critical-error box and no test hooks, which belong
// to the main thread. Any failure (-1, false) means the main thread must do
// it again itself; a listing that fails leaves entries partly filled.
int openSubdirectoryQuietly(int parentFd, const std::string& rawName, dev_t fsDevice, uint64_t mountId);
bool listDirectoryQuietly(int fd, dev_t fsDevice, std::vector<VolumeEntry>& entries);
// A file of the volume's tree by the volume's path as given and the
// directories below it, for messages.
std::string volumeFilePath(const DirectoryVolume& volume, int directoryFd, const std::string& rawName);
// A regular file of the open directory, opened for reading, and its length;
// -1 when it cannot be (the main thread then tries through its own calls).
int openFileQuietly(int directoryFd, const std::string& rawName, uint64_t& length);
