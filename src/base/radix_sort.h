// Sorting records by 64-bit keys without comparisons, and the ranks of keys.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/parallel.h"

struct KeyedItem {
    uint64_t key;
    uint32_t item;
};

namespace radix {
// Eleven-bit digits: a digit's counts stay in the first-level cache.
constexpr int digitBits = 11;
constexpr int digits = (64 + digitBits - 1) / digitBits;
constexpr size_t buckets = size_t(1) << digitBits;
inline uint32_t digitOf(uint64_t key, int d) { return uint32_t(key >> (d * digitBits)) & (buckets - 1); }
}  // namespace radix

// Sorts records (with a uint64_t member key) by key, keeping the given order
// among equal keys. A digit on which every key agrees costs one counting
// pass; each digit is counted and scattered by a few threads, each over its
// own piece of the records.
template <class Record>
void sortByKey(std::vector<Record>& records) {
    using namespace radix;
    using Count = std::array<uint32_t, buckets>;
    size_t n = records.size();
    if (n < 2) return;
    constexpr size_t pieceLength = size_t(1) << 16;
    size_t pieces = std::max<size_t>(1, std::min<size_t>(8, n / pieceLength));
    auto piece = [&](size_t p) { return std::pair(n * p / pieces, n * (p + 1) / pieces); };
    // Every digit's counts, a piece of the records per thread, then summed.
    std::vector<std::vector<Count>> pieceCounts(pieces, std::vector<Count>(digits));
    forPieces(pieces, 1, [&](size_t first, size_t last) {
        for (size_t p = first; p < last; ++p) {
            std::vector<Count>& counts = pieceCounts[p];
            for (Count& c : counts) c.fill(0);
            auto [from, to] = piece(p);
            for (size_t i = from; i < to; ++i)
                for (int d = 0; d < digits; ++d) ++counts[size_t(d)][digitOf(records[i].key, d)];
        }
    });
    std::vector<Count>& counts = pieceCounts[0];
    for (size_t p = 1; p < pieces; ++p)
        for (int d = 0; d < digits; ++d)
            for (size_t b = 0; b < buckets; ++b) counts[size_t(d)][b] += pieceCounts[p][size_t(d)][b];
    std::vector<Record> other(n);
    std::vector<Count> offsets(pieces);
    for (int d = 0; d < digits; ++d) {
        if (counts[size_t(d)][digitOf(records[0].key, d)] == n) continue;  // one value: the order stays
        forPieces(pieces, 1, [&](size_t first, size_t last) {
            for (size_t p = first; p < last; ++p) {
                offsets[p].fill(0);
                auto [from, to] = piece(p);
                for (size_t i = from; i < to; ++i) ++offsets[p][digitOf(records[i].key, d)];
            }
        });
        // Each digit's records, piece after piece, so that equal keys keep their order.
        uint32_t sum = 0;
        for (size_t b = 0; b < buckets; ++b)
            for (Count& offset : offsets) {
                uint32_t here = offset[b];
                offset[b] = sum;
                sum += here;
            }
        forPieces(pieces, 1, [&](size_t first, size_t last) {
            for (size_t p = first; p < last; ++p) {
                auto [from, to] = piece(p);
                for (size_t i = from; i < to; ++i) other[offsets[p][digitOf(records[i].key, d)]++] = records[i];
            }
        });
        records.swap(other);
    }
}

// After sortByKey: rank[item] for every item below count, equal keys sharing
// a rank, ranks counting up from 0 in key order.
std::vector<int32_t> ranksOfSorted(const std::vector<KeyedItem>& sorted, size_t count);

// The bits of a double as a key that orders like the number (-0 and 0 apart:
// callers that care map -0 to 0 first).
uint64_t orderedBits(double value);
