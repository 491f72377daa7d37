// The sort keys of entries as ranks: small whole numbers that compare as the
// keys do (compareEntries), equal keys sharing a rank. The browser's Sort
// and the ordering of search hits sort ranks, not nodes, so that a sort
// reads each node once, in the list's order.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "catalog/catalog_tree.h"

// rank[i] for entries[i] on field (F, E, P, D or S; any other: all equal).
std::vector<int32_t> entryRanks(const std::vector<CatalogNode*>& entries, char field);

// Ranks of texts in byte order, a beginning of another being the smaller.
std::vector<int32_t> textRanks(const std::vector<std::string_view>& texts);

// The bits that ranks (from 0) need: a pair of ranks packed as
// major << pairShift(minors) | minor orders as the pairs do.
int pairShift(const std::vector<int32_t>& minors);
