// The order of many texts by their bytes, found a byte position at a time
// (three-way radix quicksort): names that share long beginnings, as an
// archive's members do, are not compared from their first byte again and
// again.
#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

// The indexes of texts in byte order, a beginning of another first; among
// equal texts the later one first (as a list linked one by one before
// every equal name puts them).
std::vector<size_t> byteOrderLatestFirst(const std::vector<std::string_view>& texts);
