// What the open volume knows about itself beyond its label and free space:
// file system, UUID or serial, capacity, where it is read from.
#pragma once
#include "platform/entry_facts.h"
#include "platform/volume_reader.h"

// The facts of the open volume, the read time now.
VolumeFacts volumeFacts(Volume& volume);

// The UUID that /dev/disk/by-uuid gives the block device at devicePath;
// empty when none does.
std::string deviceUuid(const std::string& devicePath, const std::string& byUuidDirectory = "/dev/disk/by-uuid");
// The file system type and the source (a device for a block file system)
// of the mount with this id, or else of the file system of device number
// dev, as a mountinfo text lists them.
struct MountFacts {
    std::string mountPoint, fileSystem, source;
};
MountFacts mountFacts(const std::string& mountinfo, uint64_t mountId, uint64_t dev);
