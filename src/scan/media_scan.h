// Media details as part of reading a volume: the walk notes the files of
// each directory it lists, and once the walk is done the sandboxed workers
// read them all in parallel (platform/media_pool.h); the files of an image
// are handed to them where they lie in it, or as a copy read through the
// volume; archive members are typed by name. Off unless asked for
// (--metadata, or its key on Update).
#pragma once
#include <string>
#include <vector>

#include "catalog/catalog_tree.h"
#include "platform/volume_entry.h"
#include "platform/volume_reader.h"

// Whether readings collect media details: set from the command line and by
// the Update screen's key for the session.
extern bool mediaDetailsWanted;

// Forgets the files noted so far (a reading begins).
void beginMediaScan();
// Notes the files among the entries of directoryNode just made from
// entries (the listing of directory).
void noteMediaFiles(const CatalogNode* directoryNode, const VolumeDirectory& directory,
                    const std::vector<VolumeEntry>& entries);
// Reads the details of the files noted (those of an image through volume,
// on this thread, so that a failing medium reaches the critical-error box)
// and types the archive members of volumeNode by name.
void readNotedMedia(Volume& volume, const CatalogNode* volumeNode);
void resetMediaScan();
