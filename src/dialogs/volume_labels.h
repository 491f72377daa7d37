// Volume labels: the dialog that gives a volume a new (typed or generated)
// label and may write it to the disk, and the update that replaces a
// catalogued volume by a new reading of it, keeping the user's comments.
#pragma once
#include <cstdint>
#include <string>

#include "catalog/catalog_tree.h"

// True when volumeNode (not yet in the catalog) now bears a new label; false
// after Esc, with nothing changed.
bool labelDialog(CatalogNode* volumeNode);
// Writes the label of a volume name (its colon dropped) to the volume just read.
void writeVolumeLabel(const std::string& volumeName);
// Takes the volume comment and the comments of entries still in the same
// directory or archive over from the catalogued volume of the same name,
// then removes that volume from the catalog.
void updateVolume(CatalogNode* volumeNode);

// What the update of the catalogued volume of volumeNode's name would take
// away when the new reading holds no entry at all (an empty mount point, a
// stick not plugged in): the old volume's entries and non-empty comments.
// Nothing when the reading holds entries or no such volume is catalogued.
struct UpdateLoss {
    int64_t entries = 0;
    int64_t comments = 0;
};
UpdateLoss emptyUpdateLoss(const CatalogNode* volumeNode);
// "1 entry", "50 entries and 3 comments": the loss in words.
std::string updateLossText(const UpdateLoss& loss);
