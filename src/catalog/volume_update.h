// A volume just read, into the catalog: the update that replaces a
// catalogued volume by a new reading of it, keeping the user's comments,
// and the insertion of the new volume. Nothing here draws.
#pragma once
#include <cstdint>
#include <string>

#include "catalog/catalog_tree.h"
#include "catalog/comment_carry.h"

// Takes the volume comment and the comments of entries still in the same
// directory or archive over from the catalogued volume of the same name,
// then the comments of entries gone by name to the entries of the same
// identity (comment_carry.h), then removes that volume from the catalog; the
// comments no entry could take are added to dropped. False when no volume of
// that name is catalogued (nothing changes).
bool updateVolume(CatalogNode* volumeNode, std::vector<DroppedComment>* dropped = nullptr);
// The same from a catalogued volume of any name (the same disk under another
// label): the new reading keeps its own name.
void updateVolumeFrom(CatalogNode* old, CatalogNode* volumeNode, std::vector<DroppedComment>* dropped = nullptr);
// The catalogued volume, of another name than volumeNode's, whose disk has
// the serial or UUID of the disk volumeNode was just read from; none when
// the reading has none or no such volume is catalogued.
CatalogNode* volumeWithSerial(const CatalogNode* volumeNode);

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

// Puts the volume name in front of every location text of a volume just
// read and links it into the catalog, which is then changed.
void insertReadVolume(CatalogNode* volumeNode);
