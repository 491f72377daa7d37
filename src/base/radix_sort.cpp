#include "base/radix_sort.h"

#include <cstring>

std::vector<int32_t> ranksOfSorted(const std::vector<KeyedItem>& sorted, size_t count) {
    std::vector<int32_t> rank(count);
    int32_t current = 0;
    for (size_t k = 0; k < sorted.size(); ++k) {
        if (k > 0 && sorted[k].key != sorted[k - 1].key) ++current;
        rank[sorted[k].item] = current;
    }
    return rank;
}

uint64_t orderedBits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits >> 63 ? ~bits : bits | (uint64_t(1) << 63);
}
