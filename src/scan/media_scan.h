// Media details as part of reading a volume: the walk notes the files of
// each directory it lists, and once the walk is done the sandboxed workers
// read them all in parallel (platform/media_pool.h); archive members are
// typed by name. Off unless asked for (--metadata, or its key on Update).
#pragma once
#include <string>
#include <vector>

#include "catalog/catalog_tree.h"
#include "platform/volume_entry.h"

// Whether readings collect media details: set from the command line and by
// the Update screen's key for the session.
extern bool mediaDetailsWanted;

// Forgets the files noted so far (a reading begins).
void beginMediaScan();
// Notes the files among the entries of directoryNode just made from
// entries (the listing of directory).
void noteMediaFiles(const CatalogNode* directoryNode, const VolumeDirectory& directory,
                    const std::vector<VolumeEntry>& entries);
// Reads the details of the files noted and types the archive members of
// volumeNode by name; progress as readMediaDetails takes it.
void readNotedMedia(const CatalogNode* volumeNode);
void resetMediaScan();
