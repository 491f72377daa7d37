// This session's own changes to the catalog since it was loaded or last
// saved, kept by volume and entry path rather than by node, so that a save
// over a file another program changed meanwhile can replay them onto the
// file's new content and lose neither side's work.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog_tree.h"

// Where a volume or an entry sits: the volume's name and, for an entry, the
// location text of its directory or archive and its own name.
struct EntryKey {
    std::string volume, location, name;
    bool operator==(const EntryKey&) const = default;
};

using OptionalText = std::optional<std::string>;  // none: no comment

struct CommentChange {
    EntryKey key;
    OptionalText before, after;  // the file's comment, and this session's
};

struct CatalogJournal {
    std::vector<CommentChange> comments;  // one per key
    std::vector<EntryKey> erased;
    std::vector<std::string> volumesRead;  // added or updated, by name
    std::vector<std::string> volumesDeleted;
};
// Written by the note functions, which the screens that change the tree
// call; cleared by newCatalog, a load and a save.
extern CatalogJournal catalogJournal;
void resetCatalogJournal();

OptionalText commentOf(const CatalogNode* node);
// After a comment of a volume or an entry was set or cleared; before is
// what it held.
void noteCommentChange(const CatalogNode* node, const OptionalText& before);
// Before the entry is marked erased (the mark renames it).
void noteErased(const CatalogNode* node);
void noteVolumeRead(const std::string& name);
void noteVolumeDeleted(const std::string& name);

// A comment that the file and this session both changed, each its own way.
struct CommentConflict {
    EntryKey key;
    OptionalText ours, theirs;
    bool keepOurs = true;
};
std::vector<CommentConflict> findConflicts(const CatalogNode* theirs);
// Applies the journal to the tree theirs read from the file, each conflict
// as decided; volumes read here are copied from catalogRoot. The journal is
// then relative to that file's content. Returns how many changes found their
// entry gone from the file.
int replayJournal(CatalogNode* theirs, const std::vector<CommentConflict>& decided);
