// Reading the catalog tree back in tests.
#pragma once
#include <string>
#include <vector>

#include "catalog/catalog_tree.h"

// The children of node, by name, in list order.
inline std::vector<std::string> childNames(const CatalogNode* node) {
    std::vector<std::string> names;
    for (const CatalogNode* c = node->firstChild; c; c = c->next) names.push_back(c->name);
    return names;
}
