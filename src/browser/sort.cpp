#include "browser/sort.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/settings.h"
#include "base/text.h"
#include "screen/console.h"
#include "screen/display.h"
#include "screen/grid.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"

// F1 on this screen.
const HelpText sortHelp{"Help: Sort",
                        {
                            "Sorts the list of this level.",
                            "  F Filename  E Extension  P Path  D Date  S Size",
                            "  then A Ascending or D Descending",
                            "  Esc at either question leaves the list as it was.",
                            helpDiffers,
                            "  Only this level's list changes; the catalog keeps its own order.",
                            "  Names compare by character code: capitals before small letters.",
                            "  The bar keeps its line number, so it may show another entry.",
                        }};

namespace {

// Ranks of the entries in the order given by less: equal keys share a rank.
template <class Key, class Less>
std::vector<int32_t> ranksOf(const std::vector<Key>& keys, Less less) {
    size_t n = keys.size();
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = uint32_t(i);
    std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return less(keys[x], keys[y]); });
    std::vector<int32_t> rank(n);
    int32_t current = 0;
    for (size_t k = 0; k < n; ++k) {
        if (k > 0 && less(keys[order[k - 1]], keys[order[k]])) ++current;
        rank[order[k]] = current;
    }
    return rank;
}

// Eight bytes of a text from at, big-endian, zero-filled.
uint64_t wordAt(std::string_view text, size_t at) {
    uint64_t word = 0;
    for (size_t k = at; k < at + 8; ++k) word = (word << 8) | (k < text.size() ? uint8_t(text[k]) : 0u);
    return word;
}

// Names sorted by their first sixteen bytes as two integers; only names that
// agree there need the rest. Where a name is shorter than sixteen bytes, the
// zero fill makes the shorter one (a beginning of the other) the smaller.
struct NameKey {
    uint64_t head, tail;
    std::string_view text;
    uint32_t item;
    bool operator<(const NameKey& y) const {
        if (head != y.head) return head < y.head;
        if (tail != y.tail) return tail < y.tail;
        if (text.size() < 16 || y.text.size() < 16) return text.size() < y.text.size();
        return text.substr(16) < y.text.substr(16);
    }
};

std::vector<int32_t> nameRanks(const EntryList& list) {
    std::vector<NameKey> keys;
    keys.reserve(list.items.size());
    for (const CatalogNode* node : list.items)
        keys.push_back({wordAt(node->name, 0), wordAt(node->name, 8), node->name, uint32_t(keys.size())});
    std::sort(keys.begin(), keys.end());
    std::vector<int32_t> rank(keys.size());
    int32_t current = 0;
    for (size_t k = 0; k < keys.size(); ++k) {
        if (k > 0 && keys[k - 1] < keys[k]) ++current;
        rank[keys[k].item] = current;
    }
    return rank;
}

// Ranks of a small key (extension, date, size) with the name breaking ties.
template <class Small>
std::vector<int32_t> pairRanks(const std::vector<Small>& small, const std::vector<int32_t>& names) {
    struct Pair {
        Small key;
        int32_t name;
    };
    std::vector<Pair> pairs(small.size());
    for (size_t i = 0; i < small.size(); ++i) pairs[i] = {small[i], names[i]};
    return ranksOf(pairs,
                   [](const Pair& x, const Pair& y) { return x.key < y.key || (!(y.key < x.key) && x.name < y.name); });
}

// Extensions are few; each distinct one gets its rank once.
std::vector<int32_t> extensionRanks(const EntryList& list) {
    std::unordered_map<std::string, int32_t> index;
    std::vector<std::string> distinct;
    std::vector<int32_t> ids;
    ids.reserve(list.items.size());
    for (const CatalogNode* node : list.items) {
        auto [it, added] = index.try_emplace(extensionOf(node->name), int32_t(distinct.size()));
        if (added) distinct.push_back(it->first);
        ids.push_back(it->second);
    }
    std::vector<int32_t> distinctRank =
        ranksOf(distinct, [](const std::string& x, const std::string& y) { return x < y; });
    for (int32_t& id : ids) id = distinctRank[size_t(id)];
    return ids;
}

// The path key is the parent's location text joined to the name. Entries of
// one directory compare by name; locations that differ before either ends
// decide alone; only a location that begins another needs the joined texts.
std::vector<int32_t> pathRanks(const EntryList& list) {
    std::vector<int32_t> names = nameRanks(list);
    std::unordered_map<const CatalogNode*, int32_t> index;
    std::vector<std::string_view> locations;
    struct Path {
        int32_t location, name;
        std::string_view text;
    };
    std::vector<Path> paths;
    paths.reserve(list.items.size());
    for (size_t i = 0; i < list.items.size(); ++i) {
        const CatalogNode* parent = list.items[i]->parent;
        auto [it, added] = index.try_emplace(parent, int32_t(locations.size()));
        if (added)
            locations.push_back(parent && parent->comment ? std::string_view(*parent->comment) : std::string_view());
        paths.push_back({it->second, names[i], list.items[i]->name});
    }
    std::vector<int32_t> locationRank =
        ranksOf(locations, [](std::string_view x, std::string_view y) { return x < y; });
    for (Path& p : paths) p.location = locationRank[size_t(p.location)];
    std::vector<std::string_view> byRank(locations.size());
    for (size_t k = 0; k < locations.size(); ++k) byRank[size_t(locationRank[k])] = locations[k];
    return ranksOf(paths, [&](const Path& x, const Path& y) {
        if (x.location == y.location) return x.name < y.name;
        std::string_view lx = byRank[size_t(x.location)], ly = byRank[size_t(y.location)];
        if (!lx.starts_with(ly) && !ly.starts_with(lx)) return x.location < y.location;
        return compareJoined(lx, x.text, ly, y.text) < 0;
    });
}

std::vector<int32_t> ranksFor(const EntryList& list, char field) {
    size_t n = list.items.size();
    switch (field) {
        case sortByName:
            return nameRanks(list);
        case sortByExtension:
            return pairRanks(extensionRanks(list), nameRanks(list));
        case sortByPath:
            return pathRanks(list);
        case sortByDate: {
            std::vector<uint16_t> dates(n);
            for (size_t i = 0; i < n; ++i) dates[i] = uint16_t(list.items[i]->date);
            return pairRanks(dates, nameRanks(list));
        }
        case sortBySize: {
            std::vector<double> sizes(n);
            for (size_t i = 0; i < n; ++i) sizes[i] = list.items[i]->size;
            return pairRanks(sizes, nameRanks(list));
        }
        default:
            return std::vector<int32_t>(n, 0);
    }
}

struct Slot {
    int32_t rank;
    uint32_t item;
};

// One pass of the exchange sort at gap: each run of exchanges moves one entry
// down its chain past the greater ones, which is insertion, done here as such.
void insertionPass(std::vector<Slot>& slots, size_t gap) {
    size_t n = slots.size();
    for (size_t i = 0; i + gap < n; ++i) {
        if (slots[i].rank <= slots[i + gap].rank) continue;
        Slot moving = slots[i + gap];
        size_t j = i;
        for (;;) {
            slots[j + gap] = slots[j];
            if (j < gap || slots[j - gap].rank <= moving.rank) break;
            j -= gap;
        }
        slots[j] = moving;
    }
}

// The same pass when the previous gap was exactly twice this one. Insertion
// is stable, so a pass leaves each chain stably sorted; here each chain is
// two sorted chains of the previous pass interleaved, and merging them, the
// earlier place first on equal ranks, gives the same order in linear time.
void mergePass(std::vector<Slot>& slots, size_t gap, std::vector<Slot>& merged) {
    size_t n = slots.size();
    for (size_t r = 0; r < gap; ++r) {
        size_t length = (n - r + gap - 1) / gap;
        size_t evens = (length + 1) / 2, odds = length / 2;
        auto even = [&](size_t i) -> const Slot& { return slots[r + 2 * i * gap]; };
        auto odd = [&](size_t j) -> const Slot& { return slots[r + (2 * j + 1) * gap]; };
        merged.clear();
        size_t i = 0, j = 0;
        while (i < evens && j < odds) {
            const Slot& a = even(i);
            const Slot& b = odd(j);
            if (a.rank < b.rank || (a.rank == b.rank && i <= j)) {
                merged.push_back(a);
                ++i;
            } else {
                merged.push_back(b);
                ++j;
            }
        }
        for (; i < evens; ++i) merged.push_back(even(i));
        for (; j < odds; ++j) merged.push_back(odd(j));
        for (size_t k = 0; k < length; ++k) slots[r + k * gap] = merged[k];
    }
}

// The exchange sort with halving gaps, on ranks: the order it gives, ties
// included, is that of the comparison on the keys the ranks stand for.
void shellSortRanks(std::vector<int32_t>& rank, std::vector<CatalogNode*>& items) {
    size_t n = rank.size();
    std::vector<Slot> slots(n), merged;
    merged.reserve(n / 2 + 2);
    for (size_t i = 0; i < n; ++i) slots[i] = {rank[i], uint32_t(i)};
    size_t previous = 0;
    for (size_t gap = n / 2; gap > 0; previous = gap, gap /= 2) {
        if (previous == 2 * gap)
            mergePass(slots, gap, merged);
        else
            insertionPass(slots, gap);
    }
    std::vector<CatalogNode*> sorted(n);
    for (size_t i = 0; i < n; ++i) sorted[i] = items[slots[i].item];
    items.swap(sorted);
}

const char* const sortBox[] = {
    "┌──────────── Sort ────────────┐", "│                              │", "│ Sort on which field?         │",
    "│                              │", "│                              │", "│                              │",
    "└──────────────────────────────┘",
};

const char* fieldWord(int field) {
    switch (field) {
        case sortByName:
            return "Filename ";
        case sortByExtension:
            return "Extension";
        case sortByPath:
            return "Path     ";
        case sortByDate:
            return "Date     ";
        default:
            return "Size     ";
    }
}

void writeInWindow(int column, int row, std::string_view text) {
    setForeground(settings.colors[ColorIndex::windowText]);
    setBackground(settings.colors[windowBackground]);
    moveCursor(column, row);
    writeText(text);
}

}  // namespace

void sortDialog(EntryList& list) {
    HelpScope help(sortHelp);
    int row = 15;
    for (const char* text : sortBox) writeAt(row++, 39, windowColors(), text);
    menuRows("  Filename   Extension   Path   Date   Size", "", 65, "<ESC> to exit");
    int field = readAnswer(
        "\x1B"
        "DEFPS");
    if (field != keyEsc) {
        writeInWindow(41, 17, std::string("Sort field: ") + fieldWord(field));
        writeInWindow(41, 18, "Sort order? ");
        menuLine(1, 23, "  Ascending  Descending");
        int order = readAnswer(
            "\x1B"
            "AD");
        moveCursor(1, 23);
        clearToLineEnd();
        if (order != keyEsc) {
            writeInWindow(41, 18, order == ascending ? "Sort order: Ascending" : "Sort order: Descending");
            menuRows();
            setForeground(settings.colors[ColorIndex::windowText] + 128);
            setBackground(settings.colors[windowBackground]);
            moveCursor(50, 20);
            writeText("Sorting...");
            showGrid();
            sortList(list, char(field), char(order));
        }
    }
    clearArea(39, 15, 80, 21, screenBackground);
}

void sortList(EntryList& list, char field, char order) {
    if (list.items.size() < 2) return;
    std::vector<int32_t> rank = ranksFor(list, field);
    if (order == descending)
        for (int32_t& r : rank) r = -r;
    shellSortRanks(rank, list.items);
}
