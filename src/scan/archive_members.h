// Member lists of the archive formats libarchive reads (zip, 7z, rar, tar
// and its compressed forms, cpio, cab, lzh, xar, ISO images): one entry per
// member that is not a directory, named by its path inside the archive.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_tree.h"
#include "platform/volume_reader.h"
#include "platform/worker_protocol.h"

constexpr const char* encryptedArchiveText = "*** ENCRYPTED ARCHIVE ***";

// The fault the next archives' worker is to show (test builds' workers only).
extern WorkerSeam archiveWorkerSeam;
// No seam armed.
void resetArchiveMembers();

// Reads the members of the archive listed as entry in directory into
// members (made, not yet linked); location is the text shown on the
// directory line while it is read. Returns the mark for the archive's own
// entry, or none.
const char* readLibraryMembers(const std::string& location, const VolumeDirectory& directory, const VolumeEntry& entry,
                               std::vector<CatalogNode*>& members);

// The members of an archive a helper of the walk read before the walk
// reached it, and how the reading ended.
struct MembersReadAhead {
    std::vector<ArchiveMember> members;
    ArchiveStep step = ArchiveStep::end;
};

// For the walk's helpers, which never meet the error box: reads the members
// of the archive open as fd (length bytes) through the workers, at most
// maxMembers of them. None when the walk must read it itself: the medium
// failed, it holds more, no worker could be had, or stop was set.
std::shared_ptr<const MembersReadAhead> readMembersAhead(int fd, uint64_t length, size_t maxMembers,
                                                         const std::atomic<bool>& stop);
// The entries for members read ahead, made as readLibraryMembers makes
// them; the mark for the archive's own entry, or none.
const char* takeMembersReadAhead(const MembersReadAhead& read, std::vector<CatalogNode*>& members);

// A member's path as an entry name: "\" between its parts, leading "./"
// and "/" and empty parts dropped, in the stored form of names.
std::string memberEntryName(std::string_view rawPath);
