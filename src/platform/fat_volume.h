// A volume that is a FAT image (a diskette or disk image file), read from
// the file itself.
#pragma once
#include <string>
#include <vector>

#include "platform/fat_image.h"
#include "platform/volume_entry.h"

struct FatVolume {
    FatImage image;  // open files point into it: a FatVolume stays where it is
    // A partition chosen by number: a label written by path would go to the
    // disk's first FAT partition, so none is written.
    bool partitionChosen = false;

    FatVolume() = default;
    FatVolume(const FatVolume&) = delete;
    FatVolume& operator=(const FatVolume&) = delete;
    ~FatVolume();

    // False (closed, with errno) when path holds no FAT volume.
    bool open(const std::string& path);
    std::string label();
    double freeBytes() const;
    bool openRoot(VolumeDirectory& directory);
    bool openSubdirectory(const VolumeDirectory& parent, const VolumeEntry& entry, VolumeDirectory& child);
    void closeDirectory(VolumeDirectory&) {}
    bool list(VolumeDirectory& directory, std::vector<VolumeEntry>& entries);
    bool openFile(const VolumeDirectory& directory, const VolumeEntry& entry, VolumeFile& file);
    ssize_t read(VolumeFile& file, uint64_t offset, void* buffer, size_t count);
    void closeFile(VolumeFile&) {}
    // The file's place in the image when its clusters follow one another.
    bool window(const VolumeFile& file, int* fd, uint64_t* offset) const;
    // Into the image's boot sector and root directory, then read back.
    bool writeLabel(const std::string& label);
};
