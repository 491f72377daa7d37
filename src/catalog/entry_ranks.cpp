#include "catalog/entry_ranks.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "base/parallel.h"
#include "base/radix_sort.h"
#include "catalog/entry_order.h"

namespace {

// Eight bytes of a text from at, big-endian, zero-filled.
uint64_t wordAt(std::string_view text, size_t at) {
    if (at + 8 <= text.size()) {
        uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        return std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
    }
    uint64_t word = 0;
    for (size_t k = at; k < at + 8; ++k) word = (word << 8) | (k < text.size() ? uint8_t(text[k]) : 0u);
    return word;
}

using Texts = std::vector<std::string_view>;

// A text's word at some depth (its bytes 8 * depth on) and the word after.
struct TextKey {
    uint64_t key, next;
    uint32_t item;
    uint32_t length;  // of the text, capped: only lengths up to a word's end are compared
};
using Range = std::vector<TextKey>::iterator;

void sortByWord(Range first, Range last) {
    if (last - first > 64) {
        std::vector<TextKey> part(first, last);
        sortByKey(part);
        std::copy(part.begin(), part.end(), first);
    } else {
        std::sort(first, last, [](const TextKey& x, const TextKey& y) { return x.key < y.key; });
    }
}

template <class Visit>
void forEachRun(Range first, Range last, Visit visit) {
    for (Range run = first; run != last;) {
        Range end = std::find_if(run, last, [&](const TextKey& x) { return x.key != run->key; });
        if (end - run > 1) visit(run, end);
        run = end;
    }
}

// Sorting texts by words of eight bytes: starts marks the sorted places
// where a text differs from the one before.
struct TextSort {
    const Texts& texts;
    std::vector<TextKey> keys;
    std::vector<uint8_t> starts;

    size_t place(Range x) const { return size_t(x - keys.begin()); }
    void markKeys(Range first, Range last) {
        for (Range x = first + 1; x < last; ++x) starts[place(x)] = x->key != (x - 1)->key;
    }

    // Orders texts that agree up to byte 8 * (depth + 1). Those that end
    // there come first, shorter first (zero bytes in the longer fill the
    // word alike); the others by the next word, and so on.
    void sortAgreeing(Range first, Range last, size_t depth) {
        size_t end = 8 * (depth + 1);
        Range longer = std::partition(first, last, [&](const TextKey& x) { return x.length <= end; });
        std::sort(first, longer, [](const TextKey& x, const TextKey& y) { return x.length < y.length; });
        for (Range x = first + 1; x < longer; ++x) starts[place(x)] = x->length != (x - 1)->length;
        if (longer == last) return;
        if (longer != first) starts[place(longer)] = 1;
        for (Range x = longer; x != last; ++x) x->key = depth == 0 ? x->next : wordAt(texts[x->item], end);
        sortByWord(longer, last);
        markKeys(longer, last);
        forEachRun(longer, last, [&](Range a, Range b) { sortAgreeing(a, b, depth + 1); });
    }
};

// Ranks of (major, minor) pairs, both from 0 below 2^31. The minor takes
// only the bits its largest value needs, so that the radix sort passes over
// the digits no key uses.
std::vector<int32_t> pairRanks(const std::vector<int32_t>& major, const std::vector<int32_t>& minor) {
    std::vector<KeyedItem> keys(major.size());
    int shift = pairShift(minor);
    forEachIndex(keys.size(), [&](size_t i) {
        keys[i] = {uint64_t(uint32_t(major[i])) << shift | uint32_t(minor[i]), uint32_t(i)};
    });
    sortByKey(keys);
    return ranksOfSorted(keys, keys.size());
}

// The extension as a piece of the name itself.
std::string_view extensionView(std::string_view name) {
    size_t dot = name.find('.');
    if (dot == std::string_view::npos) return {};
    std::string_view rest = name.substr(dot);
    bool plain = std::all_of(rest.begin(), rest.begin() + std::min<size_t>(rest.size(), 4),
                             [](char c) { return uint8_t(c) < 0x80; });
    return rest.substr(0, plain ? 4 : extensionOf(name).size());
}

std::vector<int32_t> nameRanks(const std::vector<CatalogNode*>& entries) {
    Texts names(entries.size());
    forEachIndex(names.size(), [&](size_t i) { names[i] = entries[i]->name; });
    return textRanks(names);
}

std::vector<int32_t> extensionRanks(const std::vector<CatalogNode*>& entries, const std::vector<int32_t>& names) {
    Texts extensions(entries.size());
    forEachIndex(extensions.size(), [&](size_t i) { extensions[i] = extensionView(entries[i]->name); });
    return pairRanks(textRanks(extensions), names);
}

std::vector<int32_t> dateRanks(const std::vector<CatalogNode*>& entries, const std::vector<int32_t>& names) {
    std::vector<int32_t> dates(entries.size());
    forEachIndex(dates.size(), [&](size_t i) { dates[i] = uint16_t(entries[i]->date); });
    return pairRanks(dates, names);
}

// Whole sizes from -1 (a subdirectory entry) up to 2^53, where a double
// holds every whole number, order as the numbers compare: one sort of the
// size above the name rank, where both fit in 64 bits. False, with keys
// untouched, for any other size.
bool wholeSizePairs(const std::vector<CatalogNode*>& entries, const std::vector<int32_t>& names,
                    std::vector<KeyedItem>& keys) {
    constexpr int64_t exact = int64_t(1) << 53;
    std::atomic<int64_t> largest{0};
    std::atomic<bool> whole{true};
    keys.resize(entries.size());
    forPieces(entries.size(), size_t(1) << 16, [&](size_t first, size_t last) {
        int64_t most = 0;
        bool all = true;
        for (size_t i = first; i < last; ++i) {
            const NodeSize& size = entries[i]->size;
            int64_t bytes = size.whole();
            bool fits = !size.odd() && bytes >= -1 && bytes <= exact;
            all = all && fits;
            keys[i] = {fits ? uint64_t(bytes + 1) : 0, uint32_t(i)};
            most = std::max(most, fits ? bytes + 1 : 0);
        }
        if (!all) whole = false;
        for (int64_t seen = largest; most > seen && !largest.compare_exchange_weak(seen, most);) {}
    });
    int shift = pairShift(names);
    if (!whole || std::bit_width(uint64_t(largest)) + shift > 64) return false;
    forEachIndex(keys.size(), [&](size_t i) { keys[i].key = keys[i].key << shift | uint32_t(names[i]); });
    return true;
}

std::vector<int32_t> sizeRanks(const std::vector<CatalogNode*>& entries, const std::vector<int32_t>& names) {
    std::vector<KeyedItem> keys;
    if (wholeSizePairs(entries, names, keys)) {
        sortByKey(keys);
        return ranksOfSorted(keys, keys.size());
    }
    keys.assign(entries.size(), {});
    forEachIndex(keys.size(), [&](size_t i) {
        double size = entries[i]->size;
        keys[i] = {orderedBits(size == 0 ? 0.0 : size), uint32_t(i)};
    });
    sortByKey(keys);
    return pairRanks(ranksOfSorted(keys, keys.size()), names);
}

// The path key is the parent's location text joined to the name. Sorted by
// location, then name, the entries are in path order except where one
// location begins another ("WORK:" and "WORK:\\DIR"): there the entries of
// the shorter are merged, joined text against joined text, into the range
// of the locations that begin with it, innermost first.
struct PathSort {
    const std::vector<CatalogNode*>& entries;
    std::vector<std::string_view> byRank;  // location text of each location rank
    std::vector<KeyedItem> keys;           // location rank << shift | name rank
    int shift = 32;

    int32_t location(const KeyedItem& x) const { return int32_t(x.key >> shift); }
    int compare(const KeyedItem& x, const KeyedItem& y) const {
        if (location(x) == location(y)) return x.key < y.key ? -1 : x.key > y.key ? 1 : 0;
        return compareJoined(byRank[size_t(location(x))], entries[x.item]->name, byRank[size_t(location(y))],
                             entries[y.item]->name);
    }
};

std::string_view locationOf(const CatalogNode* holder) {
    return holder && holder->comment ? std::string_view(*holder->comment) : std::string_view();
}

// Location rank of each entry, and the text of each rank.
std::vector<int32_t> locationRanks(const std::vector<CatalogNode*>& entries, std::vector<std::string_view>& byRank) {
    std::unordered_map<const CatalogNode*, int32_t> index;
    Texts locations;
    std::vector<int32_t> ids(entries.size());
    const CatalogNode* last = nullptr;
    int32_t lastId = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const CatalogNode* parent = entries[i]->parent;
        if (i == 0 || parent != last) {
            auto [it, added] = index.try_emplace(parent, int32_t(locations.size()));
            if (added) locations.push_back(locationOf(parent));
            last = parent;
            lastId = it->second;
        }
        ids[i] = lastId;
    }
    std::vector<int32_t> rank = textRanks(locations);
    byRank.assign(locations.empty() ? 0 : size_t(*std::max_element(rank.begin(), rank.end())) + 1, {});
    for (size_t k = 0; k < locations.size(); ++k) byRank[size_t(rank[k])] = locations[k];
    for (int32_t& id : ids) id = rank[size_t(id)];
    return ids;
}

// For each location rank, the first rank after it whose text does not begin
// with it: the locations between begin with it.
std::vector<size_t> familyEnds(const std::vector<std::string_view>& byRank) {
    std::vector<size_t> end(byRank.size(), byRank.size()), open;
    for (size_t k = 0; k < byRank.size(); ++k) {
        while (!open.empty() && !byRank[k].starts_with(byRank[open.back()])) {
            end[open.back()] = k;
            open.pop_back();
        }
        open.push_back(k);
    }
    return end;
}

std::vector<int32_t> pathRanks(const std::vector<CatalogNode*>& entries, const std::vector<int32_t>& names) {
    PathSort sort{entries, {}, std::vector<KeyedItem>(entries.size())};
    std::vector<int32_t> locations = locationRanks(entries, sort.byRank);
    sort.shift = pairShift(names);
    forEachIndex(entries.size(), [&](size_t i) {
        sort.keys[i] = {uint64_t(uint32_t(locations[i])) << sort.shift | uint32_t(names[i]), uint32_t(i)};
    });
    sortByKey(sort.keys);
    size_t ranks = sort.byRank.size();
    std::vector<size_t> groupStart(ranks + 1, entries.size());
    for (size_t k = entries.size(); k-- > 0;) groupStart[size_t(sort.location(sort.keys[k]))] = k;
    for (size_t r = ranks; r-- > 0;) groupStart[r] = std::min(groupStart[r], groupStart[r + 1]);
    std::vector<size_t> end = familyEnds(sort.byRank);
    auto before = [&](const KeyedItem& x, const KeyedItem& y) { return sort.compare(x, y) < 0; };
    for (size_t r = ranks; r-- > 0;) {
        if (end[r] == r + 1) continue;
        auto at = [&](size_t rank) { return sort.keys.begin() + ptrdiff_t(groupStart[rank]); };
        std::inplace_merge(at(r), at(r + 1), at(end[r]), before);
    }
    std::vector<int32_t> rank(entries.size());
    int32_t current = 0;
    for (size_t k = 0; k < sort.keys.size(); ++k) {
        if (k > 0 && sort.compare(sort.keys[k - 1], sort.keys[k]) != 0) ++current;
        rank[sort.keys[k].item] = current;
    }
    return rank;
}

}  // namespace

int pairShift(const std::vector<int32_t>& minors) {
    int32_t largest = minors.empty() ? 0 : *std::max_element(minors.begin(), minors.end());
    return std::bit_width(uint32_t(std::max(largest, 0)));
}

std::vector<int32_t> textRanks(const Texts& texts) {
    size_t n = texts.size();
    TextSort sort{texts, std::vector<TextKey>(n), std::vector<uint8_t>(n, 1)};
    forEachIndex(n, [&](size_t i) {
        uint32_t length = uint32_t(std::min<size_t>(texts[i].size(), UINT32_MAX));
        sort.keys[i] = {wordAt(texts[i], 0), wordAt(texts[i], 8), uint32_t(i), length};
    });
    sortByKey(sort.keys);
    sort.markKeys(sort.keys.begin(), sort.keys.end());
    // The runs of equal first words on a few threads: the pieces are cut
    // between runs before any run is sorted (sorting changes the keys).
    constexpr size_t pieces = 32;
    std::vector<Range> cuts(pieces + 1, sort.keys.end());
    for (size_t p = 0; p < pieces; ++p) {
        Range at = sort.keys.begin() + ptrdiff_t(n * p / pieces);
        while (at != sort.keys.begin() && at != sort.keys.end() && at->key == (at - 1)->key) ++at;
        cuts[p] = std::max(at, p > 0 ? cuts[p - 1] : at);
    }
    size_t piecesAtOnce = n < (size_t(1) << 16) ? pieces : 1;  // a short list stays on this thread
    forPieces(pieces, piecesAtOnce, [&](size_t first, size_t last) {
        for (size_t p = first; p < last; ++p)
            forEachRun(cuts[p], cuts[p + 1], [&](Range a, Range b) { sort.sortAgreeing(a, b, 0); });
    });
    std::vector<int32_t> rank(n);
    int32_t current = 0;
    for (size_t k = 0; k < n; ++k) {
        if (k > 0) current += sort.starts[k];
        rank[sort.keys[k].item] = current;
    }
    return rank;
}

std::vector<int32_t> entryRanks(const std::vector<CatalogNode*>& entries, char field) {
    switch (field) {
        case sortByName:
            return nameRanks(entries);
        case sortByExtension:
            return extensionRanks(entries, nameRanks(entries));
        case sortByPath:
            return pathRanks(entries, nameRanks(entries));
        case sortByDate:
            return dateRanks(entries, nameRanks(entries));
        case sortBySize:
            return sizeRanks(entries, nameRanks(entries));
        default:
            return std::vector<int32_t>(entries.size(), 0);
    }
}
