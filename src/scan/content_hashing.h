// Checksums taken while a volume is read, when the read asks for them
// (--hash, or the Update screen's switch): each file of a directory just
// listed is hashed, on the walk's helpers for a directory of the running
// system, and its checksum (or why it has none) goes to the details store.
#pragma once
#include <utility>
#include <vector>

#include "catalog/catalog_tree.h"
#include "catalog/entry_details.h"
#include "platform/content_hash.h"
#include "platform/volume_reader.h"

// How this session's reads take checksums; off unless asked.
extern HashMode readHashMode;
// Off again, the helpers stopped.
void resetContentHashing();

using ListedFile = std::pair<CatalogNode*, const VolumeEntry*>;
// Hashes the files (nodes made from entries of the open directory) and
// notes each checksum or its failure for the node.
void hashListedFiles(Volume& volume, const VolumeDirectory& directory, const std::vector<ListedFile>& files);
