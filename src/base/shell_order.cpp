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

// The pass at gap after the pass at twice the gap, from that pass's chains
// to this one's.
void mergePass(const std::vector<Slot>& from, std::vector<Slot>& to, size_t gap) {
    Chains before{from.size(), 2 * gap}, after{from.size(), gap};
    forPieces(gap, chainsPerPiece(after), [&](size_t first, size_t last) {
        for (size_t r = first; r < last; ++r) {
            const Slot* even = &from[before.start(r)];
            const Slot* odd = &from[before.start(r + gap)];
            size_t evens = before.length(r), odds = before.length(r + gap);
            Slot* out = &to[after.start(r)];
            size_t i = 0, j = 0;
            // Ranks with the place in the chain, 2i and 2j + 1, so that equal
            // ranks take the earlier place; chosen without a branch, which on
            // random keys would be mispredicted half the time.
            while (i < evens && j < odds) {
                int64_t e = placed(even[i].rank, 2 * i), o = placed(odd[j].rank, 2 * j + 1);
                bool fromOdd = o < e;
                uint64_t a = std::bit_cast<uint64_t>(even[i]), b = std::bit_cast<uint64_t>(odd[j]);
                *out++ = std::bit_cast<Slot>(fromOdd ? b : a);
                j += fromOdd;
                i += !fromOdd;
            }
            out = std::copy(even + i, even + evens, out);
            std::copy(odd + j, odd + odds, out);
        }
    });
}

}  // namespace

std::vector<uint32_t> shellSortOrder(const std::vector<int32_t>& rank) {
    size_t n = rank.size();
    std::vector<Slot> slots(n), spare(n);
    for (size_t i = 0; i < n; ++i) slots[i] = {rank[i], uint32_t(i)};
    size_t chainGap = 1;  // the gap whose chain layout slots hold; 1: the places
    for (size_t previous = 0, gap = n / 2; gap > 0; previous = gap, gap /= 2) {
        if (previous == 2 * gap) {
            mergePass(slots, spare, gap);
            slots.swap(spare);
        } else {
            if (chainGap > 1) {
                transpose<false>(slots, spare, {n, chainGap});
                slots.swap(spare);
            }
            if (gap > 1) {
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
