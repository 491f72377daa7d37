// EntryList: the numbered list of node references one browser level shows.
// It refers to nodes and never owns them.
#pragma once
#include <cstdint>
#include <vector>

#include "catalog/catalog_tree.h"

struct EntryList {
    std::vector<CatalogNode*> items;  // entry i (1-based) is items[i - 1]
    int64_t charged = 0;              // bytes taken from the budget for this list
    int count() const { return int(items.size()); }
    CatalogNode* entry(int i) const { return items[size_t(i - 1)]; }
};
