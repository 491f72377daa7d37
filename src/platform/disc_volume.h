// A volume that is a CD or DVD image (ISO 9660), its whole tree read when
// it is opened. A disc has no free space and takes no label.
#pragma once
#include <string>
#include <vector>

#include "platform/disc_image.h"
#include "platform/volume_entry.h"

struct DiscVolume {
    DiscImage disc;

    DiscVolume() = default;
    DiscVolume(const DiscVolume&) = delete;
    DiscVolume& operator=(const DiscVolume&) = delete;
    ~DiscVolume();

    // False (closed, with errno) when path is no ISO 9660 image.
    bool open(const std::string& path);
    std::string label() { return disc.label; }
    double freeBytes() const { return 0; }
    bool openRoot(VolumeDirectory& directory);
    bool openSubdirectory(const VolumeDirectory& parent, const VolumeEntry& entry, VolumeDirectory& child);
    void closeDirectory(VolumeDirectory&) {}
    bool list(VolumeDirectory& directory, std::vector<VolumeEntry>& entries);
    bool openFile(const VolumeDirectory& directory, const VolumeEntry& entry, VolumeFile& file);
    ssize_t read(VolumeFile& file, uint64_t offset, void* buffer, size_t count);
    void closeFile(VolumeFile&) {}
    // Every file of a disc lies in one piece.
    bool window(const VolumeFile& file, int* fd, uint64_t* offset) const;
    bool writeLabel(const std::string&) { return false; }
};
