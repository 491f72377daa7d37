#include "browser/list_box.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/memory.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/text_cells.h"
#include "browser/info_box.h"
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

constexpr int pageLines = 12;
// "     Entries: ", ten digits and four blanks.
constexpr int entriesRoom = 14 + 10 + 4;
// Columns inside the frame; a line never runs into the right border.
constexpr int lineRoom = 21;

int pageOf(int index) { return ((index - 1) / pageLines) * pageLines + 1; }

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
            cursor -= pageLines;
            while (cursor > 0 && erasedAt(list, cursor)) --cursor;
            break;
        case scanEnd:
            cursor = list.count();
            break;
        case scanDown:
            ++cursor;
            break;
        case scanPgDn:
            cursor += pageLines;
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

void unmarkBar(EntryList& list, int column, int row) {
    currentAttr = windowColors();
    if (barDrawnAt) drawListLine(list, column, row, *barDrawnAt);
}

}  // namespace

void resetListBox() {
    barDrawnAt.reset();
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
    if (index < 1 || index > list.count()) return;
    std::string line = lineNumber(index) + padToCells(list.entry(index)->name, 12) + " ";
    writeAt(row + 2 + (index - 1) % pageLines, column + 1, currentAttr, cutToCells(line, lineRoom));
}

void drawListPage(EntryList& list, int column, int row, int first) {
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
    if (pageCut || !samePage(barDrawnAt, cursor)) drawListPage(list, column, row, pageOf(cursor));
    if (infoBoxShown) fillInfoBox(list, cursor);
    currentAttr = selectColors();
    drawListLine(list, column, row, cursor);
    barDrawnAt = cursor;
}

int pickFromList(EntryList& list, int column, int row, int& cursor) {
    int key = 0;
    do {
        placeListCursor(list, column, row, cursor);
        key = moveForKey(list, readCommandKey(), cursor);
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

int countAllEntries() {
    int n = 0;
    if (!catalogRoot) return 0;
    for (const CatalogNode* volume = catalogRoot->firstChild; volume; volume = volume->next)
        for (const CatalogNode* dir = volume->firstChild; dir; dir = dir->next) n += countChildren(dir);
    return n;
}

EntryList allEntriesList(int n) {
    EntryList list;
    list.items.reserve(size_t(n));
    if (catalogRoot)
        for (CatalogNode* volume = catalogRoot->firstChild; volume; volume = volume->next)
            for (CatalogNode* dir = volume->firstChild; dir; dir = dir->next)
                for (CatalogNode* entry = dir->firstChild; entry && list.count() < n; entry = entry->next)
                    list.items.push_back(entry);
    list.charge.set(entryListCharge(list.count()));
    return list;
}
