#include "browser/sort.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "screen/grid.h"
#include "settings/settings.h"
#include "shell/console.h"
#include "shell/text.h"

namespace {

int compareKeys(const CatalogNode* a, const CatalogNode* b, char field) {
    auto byName = [&](int first) { return first != 0 ? first : compareNames(a->name, b->name); };
    switch (field) {
    case 'F': return compareNames(a->name, b->name);
    case 'E': return byName(compareNames(extensionOf(a->name), extensionOf(b->name)));
    case 'P': return compareNames(pathKeyOf(a), pathKeyOf(b));
    case 'D': {
        uint16_t da = uint16_t(a->date), db = uint16_t(b->date);
        return byName(da < db ? -1 : da > db ? 1 : 0);
    }
    case 'S': return byName(a->size < b->size ? -1 : a->size > b->size ? 1 : 0);
    default: return 0;
    }
}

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

std::vector<int32_t> nameRanks(const EntryList& list) {
    std::vector<std::string_view> names;
    names.reserve(list.items.size());
    for (const CatalogNode* node : list.items) names.push_back(node->name);
    return ranksOf(names, [](std::string_view x, std::string_view y) { return x < y; });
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
    return ranksOf(pairs, [](const Pair& x, const Pair& y) {
        return x.key < y.key || (!(y.key < x.key) && x.name < y.name);
    });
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
    std::vector<int32_t> distinctRank = ranksOf(distinct, [](const std::string& x, const std::string& y) { return x < y; });
    for (int32_t& id : ids) id = distinctRank[size_t(id)];
    return ids;
}

std::vector<int32_t> pathRanks(const EntryList& list) {
    std::string joined;
    std::vector<std::pair<size_t, size_t>> spans;
    spans.reserve(list.items.size());
    for (const CatalogNode* node : list.items) {
        size_t start = joined.size();
        if (node->parent && node->parent->comment) joined += *node->parent->comment;
        joined += node->name;
        spans.push_back({start, joined.size() - start});
    }
    std::vector<std::string_view> keys;
    keys.reserve(spans.size());
    for (auto [start, length] : spans) keys.push_back(std::string_view(joined).substr(start, length));
    return ranksOf(keys, [](std::string_view x, std::string_view y) { return x < y; });
}

std::vector<int32_t> ranksFor(const EntryList& list, char field) {
    size_t n = list.items.size();
    switch (field) {
    case 'F': return nameRanks(list);
    case 'E': return pairRanks(extensionRanks(list), nameRanks(list));
    case 'P': return pathRanks(list);
    case 'D': {
        std::vector<uint16_t> dates(n);
        for (size_t i = 0; i < n; ++i) dates[i] = uint16_t(list.items[i]->date);
        return pairRanks(dates, nameRanks(list));
    }
    case 'S': {
        std::vector<double> sizes(n);
        for (size_t i = 0; i < n; ++i) sizes[i] = list.items[i]->size;
        return pairRanks(sizes, nameRanks(list));
    }
    default: return std::vector<int32_t>(n, 0);
    }
}

// The exchange sort with halving gaps, on ranks. Moving a run of exchanges
// as one insertion gives the same permutation with fewer writes.
void shellSortRanks(std::vector<int32_t>& rank, std::vector<CatalogNode*>& items) {
    struct Slot {
        int32_t rank;
        uint32_t item;
    };
    size_t n = rank.size();
    std::vector<Slot> slots(n);
    for (size_t i = 0; i < n; ++i) slots[i] = {rank[i], uint32_t(i)};
    for (size_t gap = n / 2; gap > 0; gap /= 2) {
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
    std::vector<CatalogNode*> sorted(n);
    for (size_t i = 0; i < n; ++i) sorted[i] = items[slots[i].item];
    items.swap(sorted);
}

const char* const sortBox[] = {
    "┌──────────── Sort ────────────┐",
    "│                              │",
    "│ Sort on which field?         │",
    "│                              │",
    "│                              │",
    "│                              │",
    "└──────────────────────────────┘",
};

// Reads keys until one of accepted (upper-cased) comes.
int readChoice(std::string_view accepted) {
    for (;;) {
        int key = getKey();
        if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
        if (key == 27 || (key > 0 && key < 128 && accepted.find(char(key)) != std::string_view::npos)) return key;
    }
}

const char* fieldWord(int field) {
    switch (field) {
    case 'F': return "Filename ";
    case 'E': return "Extension";
    case 'P': return "Path     ";
    case 'D': return "Date     ";
    default: return "Size     ";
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
    int row = 15;
    for (const char* text : sortBox) writeAt(row++, 39, windowColors(), text);
    menuLine(1, 23, "  Filename   Extension   Path   Date   Size");
    menuLine(1, 24, "");
    menuLine(65, 24, "<ESC> to exit");
    int field = readChoice("DEFPS");
    if (field != 27) {
        writeInWindow(41, 17, std::string("Sort field: ") + fieldWord(field));
        writeInWindow(41, 18, "Sort order? ");
        menuLine(1, 23, "  Ascending  Descending");
        int order = readChoice("AD");
        moveCursor(1, 23);
        clearToLineEnd();
        if (order != 27) {
            writeInWindow(41, 18, order == 'A' ? "Sort order: Ascending" : "Sort order: Descending");
            menuLine(1, 23, "");
            menuLine(1, 24, "");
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

std::string extensionOf(std::string_view name) {
    size_t dot = name.find('.');
    if (dot == std::string_view::npos) return {};
    return textLeft(name.substr(dot), 4);
}

std::string pathKeyOf(const CatalogNode* node) {
    std::string key = node->parent && node->parent->comment ? *node->parent->comment : std::string();
    return key + node->name;
}

bool sortsAfter(const CatalogNode* a, const CatalogNode* b, char field, char order) {
    if (order == 'D') std::swap(a, b);
    return compareKeys(a, b, field) > 0;
}

void sortList(EntryList& list, char field, char order) {
    if (list.items.size() < 2) return;
    std::vector<int32_t> rank = ranksFor(list, field);
    if (order == 'D')
        for (int32_t& r : rank) r = -r;
    shellSortRanks(rank, list.items);
}
