// A volume that is a file system image or an unmounted block device read
// through The Sleuth Kit (ext2/3/4, NTFS, exFAT, HFS+, ...), or one
// partition of a partitioned one; its whole tree is read when it is opened.
// Its label is the file system's own; it takes no new one.
#pragma once
#include <string>
#include <vector>

#include "platform/file_system_image.h"
#include "platform/volume_entry.h"

struct FileSystemVolume {
    FileSystemImage image;

    FileSystemVolume() = default;
    FileSystemVolume(const FileSystemVolume&) = delete;
    FileSystemVolume& operator=(const FileSystemVolume&) = delete;
    ~FileSystemVolume();

    // False (closed, with errno) when no file system is found there.
    bool open(const std::string& path, uint64_t base = 0, uint64_t length = 0);
    std::string label() { return image.info.label; }
    double freeBytes() const { return double(image.info.freeBytes); }
    bool openRoot(VolumeDirectory& directory);
    bool openSubdirectory(const VolumeDirectory& parent, const VolumeEntry& entry, VolumeDirectory& child);
    void closeDirectory(VolumeDirectory&) {}
    bool list(VolumeDirectory& directory, std::vector<VolumeEntry>& entries);
    bool openFile(const VolumeDirectory& directory, const VolumeEntry& entry, VolumeFile& file);
    ssize_t read(VolumeFile& file, uint64_t offset, void* buffer, size_t count);
    void closeFile(VolumeFile&) {}
    // Where a file in one piece lies in the image file: false for one in
    // pieces, with holes, or held in its record.
    bool window(const VolumeFile& file, int* fd, uint64_t* offset) const;
    bool writeLabel(const std::string&) { return false; }
};
