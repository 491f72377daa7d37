#include "browser/list_box.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/parallel.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/text_cells.h"
#include "browser/info_box.h"
#include "browser/wide_list.h"
#include "screen/console.h"
#include "screen/grid.h"
#include "screen/keyboard.h"

bool deletionsPending = false;

namespace {
// The last page drawing gave way to type-ahead before its last row; the next
// placement draws the page again, so rows of another page never stay beside it.
bool pageCut = false;
}  // namespace

namespace {

// The index last drawn as the bar; none when the whole page is drawn next.
std::optional<int> barDrawnAt;
// The resizes the wide list has followed.
int seenResizes = 0;

constexpr int pageLines = 12;
// "     Entries: ", ten digits and four blanks.
constexpr int entriesRoom = 14 + 10 + 4;
// Columns inside the frame; a line never runs into the right border.
constexpr int lineRoom = 21;

// Lines of a page: the list box's twelve, or as many as the wide list has.
int pageSize() { return wideListShown ? wideListRows() : pageLines; }

int pageOf(int index) { return ((index - 1) / pageSize()) * pageSize() + 1; }

bool samePage(std::optional<int> drawn, int index) { return drawn && pageOf(*drawn) == pageOf(index); }

bool erasedAt(const EntryList& list, int index) {
    return index >= 1 && index <= list.count() && isErased(list.entry(index));
}

// The cursor on an entry that is not erased, or 0 when there is none.
void settleCursor(const EntryList& list, int& cursor) {
    int n = list.count();
    if (cursor < 1) cursor = 1;
    if (cursor > n) cursor = n;
    while (cursor < n && erasedAt(list, cursor)) ++cursor;
    while (cursor > 0 && erasedAt(list, cursor)) --cursor;
}

// Applies a movement key to the cursor; returns false for a key that is not one.
bool moveCursorBy(const EntryList& list, int scanCode, int& cursor) {
    switch (scanCode) {
        case scanHome:
            cursor = 1;
            break;
        case scanUp:
            --cursor;
            while (cursor >= 1 && erasedAt(list, cursor)) --cursor;
            break;
        case scanPgUp:
            cursor -= pageSize();
            while (cursor > 0 && erasedAt(list, cursor)) --cursor;
            break;
        case scanEnd:
            cursor = list.count();
            break;
        case scanDown:
            ++cursor;
            break;
        case scanPgDn:
            cursor += pageSize();
            break;
        default:
            return false;
    }
    return true;
}

bool isMovementCode(int key) {
    return key == scanHome || key == scanUp || key == scanPgUp || key == scanEnd || key == scanDown || key == scanPgDn;
}

// Moves the cursor for key; returns the key, or 0 for a movement that
// goes on reading keys. Ctrl+A and Ctrl+B move up and down and return.
int moveForKey(const EntryList& list, int key, int& cursor) {
    if (key == keyCtrlA || key == keyCtrlB) {
        moveCursorBy(list, key == keyCtrlA ? scanUp : scanDown, cursor);
    } else if (isExtendedKey(key) && moveCursorBy(list, scanCodeOf(key), cursor)) {
        if (isMovementCode(scanCodeOf(key))) return 0;
    }
    return key;
}

// The wide list follows the terminal's size: a resize comes back as
// keyResized, with the grid already at the new size.
int readListKey() {
    if (!wideListShown) return readCommandKey();
    int key = readKeyOrResize(seenResizes);
    if (key == keyResized) {
        fitGridToTerminal();
        barDrawnAt.reset();
        return key;
    }
    return upperKey(key);
}

void unmarkBar(EntryList& list, int column, int row) {
    currentAttr = windowColors();
    if (barDrawnAt) drawListLine(list, column, row, *barDrawnAt);
}

}  // namespace

void resetListBox() {
    barDrawnAt.reset();
    seenResizes = 0;
    deletionsPending = false;
    pageCut = false;
}

void redrawListPage() { barDrawnAt.reset(); }

bool isErased(const CatalogNode* node) { return node->erased; }

// From 10,000,000 on the number takes the blank after its dot, so that the
// twelve characters of the name still fit the box.
std::string lineNumber(int index) {
    std::string digits = std::to_string(index);
    return padLeft(digits, 5) + (digits.size() > 7 ? "." : ". ");
}

void drawListLine(EntryList& list, int column, int row, int index) {
    if (wideListShown) return drawWideLine(list, index);
    if (index < 1 || index > list.count()) return;
    std::string line = lineNumber(index) + padToCells(list.entry(index)->name, 12) + " ";
    writeAt(row + 2 + (index - 1) % pageLines, column + 1, currentAttr, cutToCells(line, lineRoom));
}

void drawListPage(EntryList& list, int column, int row, int first) {
    if (wideListShown) {
        pageCut = !drawWidePage(list, first);
        return;
    }
    // Blanks as far as the longest count reaches, so no digit of an earlier,
    // longer count stays behind.
    std::string entries = "     Entries: " + std::to_string(list.count()) + "    ";
    writeAt(1, 1, screenColors(), padRight(entries, std::max(textLength(entries), entriesRoom)));
    showMemFree();
    currentAttr = windowColors();
    std::string rule;
    for (int k = 0; k < 21; ++k) rule += "─";
    writeAt(row + 1, column, currentAttr, "┌" + rule + "┐");
    const std::string empty = "│" + std::string(21, ' ') + "│";
    pageCut = false;
    for (int k = 0; k < pageLines; ++k) {
        writeAt(row + 2 + k, column, currentAttr, empty);
        if (first + k <= list.count()) drawListLine(list, column, row, first + k);
        if (keyWaiting()) {
            pageCut = k < pageLines - 1;
            break;
        }
    }
    writeAt(row + 14, column, currentAttr, "└" + rule + "┘");
}

void placeListCursor(EntryList& list, int column, int row, int& cursor) {
    settleCursor(list, cursor);
    // The wide list puts the information box below itself, at the grid's bottom.
    infoBoxShift = wideListShown ? InfoBoxShift{gridRows - 17, gridCols - screenCols} : InfoBoxShift{};
    bool newLayout = wideListShown && wideLayoutChanged();
    if (pageCut || newLayout || !samePage(barDrawnAt, cursor)) drawListPage(list, column, row, pageOf(cursor));
    if (infoBoxShown) fillInfoBox(list, cursor);
    currentAttr = selectColors();
    drawListLine(list, column, row, cursor);
    if (wideListShown) drawWideDetails(list, cursor);
    barDrawnAt = cursor;
}

int pageStart(int index) { return pageOf(index); }

int pickFromList(EntryList& list, int column, int row, int& cursor) {
    int key = 0;
    do {
        placeListCursor(list, column, row, cursor);
        key = moveForKey(list, readListKey(), cursor);
        unmarkBar(list, column, row);
    } while (key == 0);
    // Ctrl+A and Ctrl+B return at once: the command after them must not
    // see a cursor past either end of the list or on an erased entry.
    if (key == keyCtrlA || key == keyCtrlB) settleCursor(list, cursor);
    return key;
}

void stepListCursor(EntryList& list, int column, int row, ListStep step, int& cursor) {
    placeListCursor(list, column, row, cursor);
    moveForKey(list, step == ListStep::up ? keyCtrlA : keyCtrlB, cursor);
    unmarkBar(list, column, row);
    settleCursor(list, cursor);
}

int countChildren(const CatalogNode* node) {
    int n = 0;
    if (!node) return 0;
    for (const CatalogNode* child = node->firstChild; child; child = child->next) ++n;
    return n;
}

EntryList childList(const CatalogNode* node, int n) {
    EntryList list;
    list.items.reserve(size_t(n));
    for (CatalogNode* child = node ? node->firstChild : nullptr; child && list.count() < n; child = child->next)
        list.items.push_back(child);
    list.charge.set(entryListCharge(list.count()));
    return list;
}

namespace {

// The directory and archive nodes of the catalog in tree order, and how
// many entries each holds, counted a piece of holders per thread.
struct Holders {
    std::vector<CatalogNode*> nodes;
    std::vector<uint32_t> entries;
};

constexpr size_t holdersPerPiece = 256;

Holders allHolders() {
    Holders h;
    if (catalogRoot)
        for (CatalogNode* volume = catalogRoot->firstChild; volume; volume = volume->next)
            for (CatalogNode* dir = volume->firstChild; dir; dir = dir->next) h.nodes.push_back(dir);
    h.entries.resize(h.nodes.size());
    forPieces(h.nodes.size(), holdersPerPiece, [&](size_t first, size_t last) {
        for (size_t k = first; k < last; ++k) h.entries[k] = uint32_t(countChildren(h.nodes[k]));
    });
    return h;
}

}  // namespace

int countAllEntries() {
    Holders h = allHolders();
    int64_t n = 0;
    for (uint32_t count : h.entries) n += count;
    return int(std::min<int64_t>(n, INT32_MAX));
}

EntryList allEntriesList(int n) {
    // Each holder's entries go to their own places, so that pieces of
    // holders are listed side by side on a few threads.
    Holders h = allHolders();
    std::vector<size_t> start(h.nodes.size() + 1, 0);
    for (size_t k = 0; k < h.nodes.size(); ++k) start[k + 1] = start[k] + h.entries[k];
    EntryList list;
    list.items.resize(std::min(start.back(), size_t(std::max(n, 0))));
    size_t wanted = list.items.size();
    forPieces(h.nodes.size(), holdersPerPiece, [&](size_t first, size_t last) {
        for (size_t k = first; k < last && start[k] < wanted; ++k) {
            size_t at = start[k];
            for (CatalogNode* entry = h.nodes[k]->firstChild; entry && at < wanted; entry = entry->next)
                list.items[at++] = entry;
        }
    });
    list.charge.set(entryListCharge(list.count()));
    return list;
}
