// The order an exchange sort with halving gaps (a Shell sort) leaves, ties
// included, computed from ranks in close to linear time per gap.
#pragma once
#include <cstdint>
#include <vector>

// rank[i] is the key of item i; items compare by rank alone. Returns the
// items in the order the exchange sort produces from the order 0, 1, 2, ...
// (for gap = n/2, n/4, ..., 1: for each i, while the entry at i stands after
// the one at i + gap, exchange them and step back by gap).
std::vector<uint32_t> shellSortOrder(const std::vector<int32_t>& rank);
