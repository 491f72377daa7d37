// Comments of entries that a new reading of a volume no longer has by name:
// carried to the entry of the same identity (a renamed or moved file), or
// else reported, never dropped without a word.
#pragma once
#include <string>
#include <vector>

#include "catalog/catalog_tree.h"

// A comment no entry of the new reading could take.
struct DroppedComment {
    std::string volume;    // the volume's name, without its colon
    std::string location;  // the directory or archive within the volume
    std::string name;
    std::string comment;
};

// Moves each non-empty comment still on an entry of oldVolume to the one
// entry of newVolume without a comment that has the same identity: the same
// inode, size and modification time where both have an inode, else the same
// size and time to the nanosecond the sources give, and never when their
// checksums differ. Two candidates are no match. What stays is added to dropped.
void carryCommentsByIdentity(CatalogNode* oldVolume, CatalogNode* newVolume, std::vector<DroppedComment>* dropped);

// One line of the report for a dropped comment: volume, path, name and
// comment, separated by tabs.
std::string droppedCommentLine(const DroppedComment& dropped);
// Appends the dropped comments to the report beside the catalog file, with
// the time of the update; the file's name, or empty when it cannot be written.
std::string reportDroppedComments(const std::string& catalogPath, const std::vector<DroppedComment>& dropped);
