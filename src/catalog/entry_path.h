// Naming one node of the catalog from outside: a volume by its name, an
// entry by VOLUME:PATH with "/" or "\" between the parts of PATH.
#pragma once
#include <string_view>

#include "catalog/catalog_tree.h"

// The volume named so, with or without its final ":"; the exact spelling
// first, else the one volume that matches with case ignored. None when no
// volume or several match.
CatalogNode* findVolumeNamed(std::string_view name);

// What a VOLUME:PATH target names.
struct EntryTarget {
    CatalogNode* volume = nullptr;  // none: no volume begins the target
    // The entry, or none: the volume itself when PATH is empty or "/",
    // else nothing found at PATH.
    CatalogNode* entry = nullptr;
    bool pathGiven = false;
};
// Finds the volume whose name (with its ":") begins the target, the longest
// one when several do, then the entry: a file or subdirectory entry by its
// directory and name, or an archive member by the archive's path and the
// member's path.
EntryTarget findEntryTarget(std::string_view target);
