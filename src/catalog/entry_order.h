// The orders entries are sorted in: by name, extension, path, date or size,
// the name breaking ties. The browser's Sort and the ranking of search hits
// share them.
#pragma once
#include <string>
#include <string_view>

#include "catalog/catalog_tree.h"

// Fields and orders are the keys that choose them.
enum SortField : char {
    sortByName = 'F',
    sortByExtension = 'E',
    sortByPath = 'P',
    sortByDate = 'D',
    sortBySize = 'S',
};
enum SortOrder : char {
    ascending = 'A',
    descending = 'D',
};

// Below zero when a comes before b on field (ascending), zero when equal.
int compareEntries(const CatalogNode* a, const CatalogNode* b, char field);
// True when a must stand after b.
bool sortsAfter(const CatalogNode* a, const CatalogNode* b, char field, char order);
// The extension key: from the first "." on, at most four characters.
std::string extensionOf(std::string_view name);
// The path key: the parent's location text followed by the name.
std::string pathKeyOf(const CatalogNode* node);
// x + y compared with z + w, without building the joined texts.
int compareJoined(std::string_view x, std::string_view y, std::string_view z, std::string_view w);
