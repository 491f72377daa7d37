// Volume labels: the dialog that gives a volume a new (typed or generated)
// label and may write it to the disk, and the update that replaces a
// catalogued volume by a new reading of it, keeping the user's comments.
#pragma once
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
