// Checksums taken while a volume is read, when the read asks for them
// (--hash, or the Update screen's switch): each file of a directory just
// listed is hashed, on the walk's helpers for a directory of the running
// system, and its checksum (or why it has none) goes to the details store.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog_tree.h"
#include "catalog/entry_details.h"
#include "platform/content_hash.h"
#include "platform/volume_reader.h"

// How this session's reads take checksums; off unless asked.
extern HashMode readHashMode;
// Set by the screens: a file whose read fails with an error the user can
// act on (EIO, the medium gone) is read again on the main thread, where the
// error goes to the critical-error box. Off, the reason is kept and the
// read goes on (scripts).
extern bool hashErrorsAnswered;
// The files whose read error left them without a checksum while no box
// answers: where and why, for the caller to report; reset clears them.
struct UnreadFile {
    std::string path;
    std::string failure;
};
extern std::vector<UnreadFile> unreadFiles;
// Off again, the helpers stopped.
void resetContentHashing();

using ListedFile = std::pair<CatalogNode*, const VolumeEntry*>;
// Hashes the files (nodes made from entries of the open directory) and
// notes each checksum or its failure for the node. A directory of the
// running system's files are queued for helper threads and noted as they
// come back, in order, while the walk goes on; finishListedHashing waits
// for the rest.
void hashListedFiles(Volume& volume, const VolumeDirectory& directory, const std::vector<ListedFile>& files);
// At the end of a volume's walk: notes what is still queued (keep), or
// drops it (the read was stopped or ran out of memory, and its nodes go).
void finishListedHashing(Volume& volume, bool keep);
