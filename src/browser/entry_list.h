// EntryList: the numbered list of node references one browser level shows.
// It refers to nodes and never owns them; the budget for its references is
// held while it lives and given back when it goes.
#pragma once
#include <cstdint>
#include <vector>

#include "catalog/catalog_tree.h"

struct EntryList {
    std::vector<CatalogNode*> items;  // entry i (1-based) is items[i - 1]
    BudgetCharge charge{};            // set by the functions that fill it
    int count() const { return int(items.size()); }
    CatalogNode* entry(int i) const { return items[size_t(i - 1)]; }
};
