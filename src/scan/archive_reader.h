// The member lists of .ARC archives: each archive the walk finds becomes an
// archive node under the volume node, one entry per member, read from the
// chain of 29-byte member headers without unpacking anything.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/catalog_tree.h"
#include "platform/volume_reader.h"

constexpr int arcHeaderBytes = 29;
constexpr const char* corruptedArchiveText = "*** CORRUPTED ARCHIVE ***";

// One member header as the archive stores it (little-endian numbers).
struct ArcHeader {
    uint8_t bytes[arcHeaderBytes];
    uint8_t marker() const { return bytes[0]; }
    uint8_t method() const { return bytes[1]; }
    std::string name() const;  // up to the first zero byte, at most 12 characters
    uint32_t compressedSize() const;
    uint16_t date() const;
    int32_t originalSize() const;
};

// Whether a file of this name is read as an archive, in either case: one
// of the endings libarchive's formats are known by (the README lists
// them), or ".ARC" anywhere in it (so a long Linux name keeps one past its
// 80th character).
bool isArchiveName(std::string_view name);

struct ProbeOptions {
    bool readMembers = false;  // an archive worth reading is read too, when it is small enough
    uint64_t maxBytes = 0;
    size_t maxMembers = 0;
    const std::atomic<bool>* stop = nullptr;  // set: a reading under way ends, and the walk reads it
};
// For the walk's helpers, which never meet the error box: what the first
// bytes tell of the archive listed as entry in the open directory
// directoryFd, the same as reading it would, and its members when options
// say so; entry.probe stays notProbed when the walk must read it.
void probeArchive(int directoryFd, VolumeEntry& entry, const ProbeOptions& options);

// Reads the archive listed as entry in directory (path: that directory's
// path relative to the volume) into a new archive node under volumeNode;
// archiveEntry is the archive's own file entry, marked when the archive
// proves damaged. An entry a helper has probed is not read again.
// False when memory fell to the reserve, which ends the walk.
bool readArchive(CatalogNode* volumeNode, const std::string& path, CatalogNode* archiveEntry,
                 const VolumeDirectory& directory, const VolumeEntry& entry);
