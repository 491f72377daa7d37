// Sorting a browser level's list by name, extension, path, date or size.
// Only the list's references move; the tree keeps its order.
#pragma once
#include "browser/entry_list.h"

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

// The Sort box: asks for the field and the order, then sorts.
void sortDialog(EntryList& list);
// Shell sort with halving gaps. Entries that compare equal end in exactly the
// order that sort produces, so the result never depends on how it is computed.
void sortList(EntryList& list, char field, char order);
// True when a must stand after b.
bool sortsAfter(const CatalogNode* a, const CatalogNode* b, char field, char order);
// The extension key: from the first "." on, at most four characters.
std::string extensionOf(std::string_view name);
// The path key: the parent's location text followed by the name.
std::string pathKeyOf(const CatalogNode* node);
