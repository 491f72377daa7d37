// Volume labels: the dialog that gives a volume a new (typed or generated)
// label and may write it to the disk.
#pragma once
#include <string>

#include "catalog/catalog_tree.h"

// True when volumeNode (not yet in the catalog) now bears a new label; false
// after Esc, with nothing changed.
bool labelDialog(CatalogNode* volumeNode);
// Writes the label of a volume name (its colon dropped) to the volume just read.
void writeVolumeLabel(const std::string& volumeName);
