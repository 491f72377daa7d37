#include "base/shell_order.h"

#include "base/parallel.h"

#include <algorithm>
#include <bit>

// Each pass of the exchange sort is a stable insertion sort of every chain
// (the places r, r + gap, r + 2 gap, ...). When the gap before was twice
// this one, a chain is two chains of that pass interleaved, each sorted, and
// merging them, the earlier place first on equal ranks, gives the same
// order. Both run on the chains laid out one after another, so that they
// read and write memory in sequence whatever the gap.

namespace {

struct Slot {
    int32_t rank;
    uint32_t item;
};

int64_t placed(int32_t rank, size_t place) { return int64_t(rank) * (int64_t(1) << 33) + int64_t(place); }

// Where chain r of a gap starts in the chain layout, and how long it is.
struct Chains {
    size_t n, gap;
    size_t length(size_t r) const { return n / gap + (r < n % gap ? 1 : 0); }
    size_t start(size_t r) const { return r * (n / gap) + std::min(r, n % gap); }
};

// Pieces of work for threads are at least this many slots long.
size_t chainsPerPiece(Chains c) { return std::max<size_t>(1, (size_t(1) << 16) / std::max<size_t>(1, c.n / c.gap)); }

// Copies between the places and the chains of a gap in tiles, so that both
// sides are read and written a cache line at a time whatever the gap.
constexpr size_t tile = 32;

template <bool toChains>
void transpose(const std::vector<Slot>& from, std::vector<Slot>& to, Chains c) {
    size_t rows = (c.n + c.gap - 1) / c.gap, columns = (c.gap + tile - 1) / tile;
    forPieces(columns, std::max<size_t>(1, chainsPerPiece(c) / tile), [&](size_t firstColumn, size_t lastColumn) {
        for (size_t k0 = 0; k0 < rows; k0 += tile)
            for (size_t r0 = firstColumn * tile; r0 < std::min(lastColumn * tile, c.gap); r0 += tile)
                for (size_t r = r0; r < std::min(r0 + tile, c.gap); ++r) {
                    size_t base = c.start(r), end = std::min(k0 + tile, c.length(r));
                    for (size_t k = k0; k < end; ++k) {
                        if constexpr (toChains)
                            to[base + k] = from[r + k * c.gap];
                        else
                            to[r + k * c.gap] = from[base + k];
                    }
                }
    });
}

// From the chains of one gap straight to those of another, in tiles of the
// first: one pass over memory instead of two through the places. The place
// of each slot is followed step by step along its chain, without a division.
void relayout(const std::vector<Slot>& from, std::vector<Slot>& to, Chains a, Chains b) {
    size_t rows = (a.n + a.gap - 1) / a.gap, columns = (a.gap + tile - 1) / tile;
    size_t stepChain = a.gap % b.gap, stepPlace = a.gap / b.gap;
    forPieces(columns, std::max<size_t>(1, chainsPerPiece(a) / tile), [&](size_t firstColumn, size_t lastColumn) {
        for (size_t k0 = 0; k0 < rows; k0 += tile)
            for (size_t r0 = firstColumn * tile; r0 < std::min(lastColumn * tile, a.gap); r0 += tile)
                for (size_t r = r0; r < std::min(r0 + tile, a.gap); ++r) {
                    size_t base = a.start(r), end = std::min(k0 + tile, a.length(r));
                    size_t place = r + k0 * a.gap, chain = place % b.gap, at = place / b.gap;
                    for (size_t k = k0; k < end; ++k) {
                        to[b.start(chain) + at] = from[base + k];
                        chain += stepChain;
                        at += stepPlace;
                        if (chain >= b.gap) {
                            chain -= b.gap;
                            ++at;
                        }
                    }
                }
    });
}

// One pass on the chains laid out: each run of exchanges moves one entry
// down its chain past the greater ones, which is insertion, done as such.
void insertionPass(std::vector<Slot>& slots, size_t gap) {
    Chains c{slots.size(), gap};
    forPieces(gap, chainsPerPiece(c), [&](size_t first, size_t last) {
        for (size_t r = first; r < last; ++r) {
            Slot* chain = &slots[c.start(r)];
            size_t length = c.length(r);
            for (size_t i = 1; i < length; ++i) {
                Slot moving = chain[i];
                size_t j = i;
                for (; j > 0 && chain[j - 1].rank > moving.rank; --j) chain[j] = chain[j - 1];
                chain[j] = moving;
            }
        }
    });
}

// How many of the first k of the merge of two chains come from the even
// one: the merge order is strict (places differ), so whether the evens
// taken are too few is monotone in their count.
size_t evensAmongFirst(const Slot* even, size_t evens, const Slot* odd, size_t odds, size_t k) {
    size_t low = k > odds ? k - odds : 0, high = std::min(k, evens);
    while (low < high) {  // the answer is in [low, high]
        size_t i = (low + high + 1) / 2;
        // Taking i evens is right or too many: the i-th even comes before the odd left out.
        if (placed(even[i - 1].rank, 2 * (i - 1)) < placed(odd[k - i].rank, 2 * (k - i) + 1))
            low = i;
        else
            high = i - 1;
    }
    return low;
}

// The pass at gap after the pass at twice the gap, from that pass's chains
// to this one's. Each chain's merge is split into parts by their outputs,
// so that a few long chains (the last gaps) are merged on a few threads too.
void mergePass(const std::vector<Slot>& from, std::vector<Slot>& to, size_t gap) {
    Chains before{from.size(), 2 * gap}, after{from.size(), gap};
    constexpr size_t partLength = size_t(1) << 16;
    size_t parts = std::max<size_t>(1, (after.n / gap) / partLength);
    size_t partsPerPiece = std::max<size_t>(1, chainsPerPiece(after) / parts);
    forPieces(gap * parts, partsPerPiece, [&](size_t first, size_t last) {
        for (size_t task = first; task < last; ++task) {
            size_t r = task / parts, part = task % parts;
            const Slot* even = &from[before.start(r)];
            const Slot* odd = &from[before.start(r + gap)];
            size_t evens = before.length(r), odds = before.length(r + gap), length = evens + odds;
            size_t k0 = length * part / parts, k1 = length * (part + 1) / parts;
            size_t i = evensAmongFirst(even, evens, odd, odds, k0), j = k0 - i;
            size_t iEnd = evensAmongFirst(even, evens, odd, odds, k1), jEnd = k1 - iEnd;
            Slot* out = &to[after.start(r) + k0];
            // Ranks with the place in the chain, 2i and 2j + 1, so that equal
            // ranks take the earlier place; chosen without a branch, which on
            // random keys would be mispredicted half the time.
            while (i < iEnd && j < jEnd) {
                int64_t e = placed(even[i].rank, 2 * i), o = placed(odd[j].rank, 2 * j + 1);
                bool fromOdd = o < e;
                uint64_t a = std::bit_cast<uint64_t>(even[i]), b = std::bit_cast<uint64_t>(odd[j]);
                *out++ = std::bit_cast<Slot>(fromOdd ? b : a);
                j += fromOdd;
                i += !fromOdd;
            }
            out = std::copy(even + i, even + iEnd, out);
            std::copy(odd + j, odd + jEnd, out);
        }
    });
}

}  // namespace

namespace {

// With no two ranks alike the exchange sort's order is the ranks' order, and
// each item's place is its rank: the passes need not be run. False when two
// items share a rank or the ranks are not n numbers in a row.
bool placeDistinctRanks(const std::vector<int32_t>& rank, std::vector<uint32_t>& order) {
    size_t n = rank.size();
    if (n == 0) return true;
    auto [low, high] = std::minmax_element(rank.begin(), rank.end());
    if (int64_t(*high) - int64_t(*low) + 1 != int64_t(n)) return false;
    int32_t base = *low;
    order.assign(n, UINT32_MAX);
    for (size_t i = 0; i < n; ++i) {
        uint32_t& place = order[size_t(rank[i] - base)];
        if (place != UINT32_MAX) return false;
        place = uint32_t(i);
    }
    return true;
}

}  // namespace

std::vector<uint32_t> shellSortOrder(const std::vector<int32_t>& rank) {
    size_t n = rank.size();
    std::vector<uint32_t> direct;
    if (placeDistinctRanks(rank, direct)) return direct;
    std::vector<Slot> slots(n), spare(n);
    for (size_t i = 0; i < n; ++i) slots[i] = {rank[i], uint32_t(i)};
    size_t chainGap = 1;  // the gap whose chain layout slots hold; 1: the places
    for (size_t previous = 0, gap = n / 2; gap > 0; previous = gap, gap /= 2) {
        if (previous == 2 * gap) {
            mergePass(slots, spare, gap);
            slots.swap(spare);
        } else {
            if (chainGap > 1 && gap > 1) {
                relayout(slots, spare, {n, chainGap}, {n, gap});
                slots.swap(spare);
            } else if (chainGap > 1) {
                transpose<false>(slots, spare, {n, chainGap});
                slots.swap(spare);
            } else if (gap > 1) {
                transpose<true>(slots, spare, {n, gap});
                slots.swap(spare);
            }
            insertionPass(slots, gap);
        }
        chainGap = gap;
    }
    // The chains of gap 1 are the places.
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = slots[i].item;
    return order;
}
