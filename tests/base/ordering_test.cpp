// The order of an exchange sort with halving gaps computed from ranks, and
// the radix sort under it, against the plain procedures on lists long
// enough to be split over threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "base/radix_sort.h"
#include "base/shell_order.h"

namespace {

// The exchange sort exactly as described, on item numbers compared by rank.
std::vector<uint32_t> literalOrder(const std::vector<int32_t>& rank) {
    size_t n = rank.size();
    std::vector<uint32_t> e(n);
    for (size_t i = 0; i < n; ++i) e[i] = uint32_t(i);
    for (size_t gap = n / 2; gap > 0; gap /= 2)
        for (size_t i = 0; i + gap < n; ++i)
            for (size_t j = i; rank[e[j]] > rank[e[j + gap]]; j -= gap) {
                std::swap(e[j], e[j + gap]);
                if (j < gap) break;
            }
    return e;
}

TEST(ShellOrder, MatchesTheExchangeSortTiesIncluded) {
    std::mt19937 random(5);
    // Sizes with odd gaps early and late, a power of two, and lists long
    // enough for the threads; few distinct ranks make ties everywhere.
    for (size_t n : {0, 1, 2, 3, 5, 100, 1023, 1024, 4097, 140000, 300001}) {
        for (int32_t distinct : {1, 7, 1 << 30}) {
            std::vector<int32_t> rank(n);
            for (int32_t& r : rank) r = int32_t(random() % uint32_t(distinct)) - distinct / 2;
            EXPECT_EQ(shellSortOrder(rank), literalOrder(rank)) << n << " items, " << distinct << " ranks";
        }
    }
}

TEST(ShellOrder, RanksAllDifferentOrEachButOneTwice) {
    std::mt19937 random(8);
    for (size_t n : {1, 2, 9, 4097, 140000}) {
        // Every rank once, from a negative one on; then one rank given to two items.
        std::vector<int32_t> rank(n);
        for (size_t i = 0; i < n; ++i) rank[i] = int32_t(i) - 3;
        std::shuffle(rank.begin(), rank.end(), random);
        EXPECT_EQ(shellSortOrder(rank), literalOrder(rank)) << n << " items";
        if (n < 9) continue;
        // Rank 1 becomes a second 0: the lowest and highest stay, n apart.
        *std::find(rank.begin(), rank.end(), 1) = 0;
        EXPECT_EQ(shellSortOrder(rank), literalOrder(rank)) << n << " items, a tie";
    }
}

TEST(RadixSort, SortsByKeyKeepingTheOrderOfEqualKeys) {
    std::mt19937_64 random(3);
    struct Case {
        size_t n;
        uint64_t mask;  // bits the keys may differ in
    } cases[] = {{0, ~0ull}, {1, ~0ull}, {2, 1}, {1000, ~0ull}, {300000, 0xF00000000000F0F0ull}, {300000, 0}};
    for (const Case& c : cases) {
        std::vector<KeyedItem> items(c.n);
        for (size_t i = 0; i < c.n; ++i) items[i] = {(random() & c.mask) | 0x8000000000000000ull, uint32_t(i)};
        std::vector<KeyedItem> expected = items;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const KeyedItem& x, const KeyedItem& y) { return x.key < y.key; });
        sortByKey(items);
        ASSERT_EQ(items.size(), expected.size());
        for (size_t i = 0; i < c.n; ++i) {
            ASSERT_EQ(items[i].key, expected[i].key) << i;
            ASSERT_EQ(items[i].item, expected[i].item) << i;
        }
    }
}

TEST(RadixSort, NumbersAsKeysOrderLikeTheNumbers) {
    const double numbers[] = {-1e300, -2.5, -1, -0.0, 1e-300, 1, 2.5, 1e12, 1e300};
    for (size_t i = 0; i + 1 < std::size(numbers); ++i)
        EXPECT_LT(orderedBits(numbers[i]), orderedBits(numbers[i + 1])) << numbers[i];
}

}  // namespace
