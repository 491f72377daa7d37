#include "browser/browser.h"

#include <algorithm>
#include <string>

#include "browser/command_shell.h"
#include "browser/comments.h"
#include "catalog/catalog_merge.h"
#include "browser/deletion.h"
#include "browser/info_box.h"
#include "browser/list_box.h"
#include "browser/locate.h"
#include "browser/print.h"
#include "browser/search.h"
#include "browser/sort.h"
#include "catalog/catalog_dialogs.h"
#include "scan/archive_reader.h"
#include "screen/display.h"
#include "screen/keyboard.h"
#include "base/settings.h"
#include "screen/console.h"
#include "base/memory.h"
#include "base/text.h"
#include "screen/help_box.h"

namespace {

constexpr int keyLeftArrow = extendedKeyCode(scanLeft), keyRightArrow = extendedKeyCode(scanRight),
              keyF9 = extendedKeyCode(scanF9), keyF10 = extendedKeyCode(scanF10);

void drawBrowserMenu() {
    menuRows("  Info  Comments  Display-dir  Find  Print  Os-shell  Erase-entry",
             "  Sort  Write     Volume-list  Next-find    buffer ←→ comments", 67, "<ESC> to exit");
}

bool roomForList(int n) { return freeMemory() > 4 * int64_t(n) + 3; }

// Opens node's children one level deeper; the cursor comes back negated so
// that this level is drawn again in full.
void openNested(const CatalogNode* node, int level, int& cursor) {
    int m = countChildren(node);
    if (!roomForList(m)) {
        tooLittleMemory();
        return;
    }
    EntryList nested = childList(node, m);
    browseList(nested, level + 1);
    freeEntryList(nested);
    cursor = -cursor;
}

bool opensDirectory(const CatalogNode* entry) {
    return (entry->attr & attrDirectory) || isArchiveName(entry->name);
}

void displayDir(const CatalogNode* entry, int level, int& cursor) {
    std::string path = entry->name;
    if (!(entry->attr & attrVolume)) {
        const CatalogNode* parent = entry->parent;
        path = (parent && parent->comment ? *parent->comment : std::string()) + "\\" + entry->name;
    }
    const CatalogNode* node = findDirectoryNode(path);
    if (!node) {
        showMessage("I DON'T SEE ANY FILES HERE ...");
        return;
    }
    openNested(node, level, cursor);
}

// Runs the command of key; returns false for Esc.
bool runCommand(int key, EntryList& list, int level, int& cursor) {
    CatalogNode* current = cursor >= 1 ? list.entry(cursor) : nullptr;
    switch (key) {
    case keyEsc: return false;
    case 'I': toggleInfoBox(); break;
    case 'C':
        if (current) editComments(list, level, cursor);
        break;
    case 'D':
        if (current && level < deepestLevel && opensDirectory(current)) displayDir(current, level, cursor);
        break;
    case 'F': cursor = findDialog(list, cursor); break;
    case 'N':
        if (lastSearchKind != noSearchYet) cursor = searchFrom(list, cursor, lastSearchKind);
        break;
    case 'P':
        if (!keyWaiting()) printDialog(list, 40, 15);
        break;
    case 'O': commandShell(); break;
    case 'E':
        if (current) {
            eraseEntry(current);
            currentAttr = windowColors();
            drawListLine(list, level, level, cursor);
        }
        break;
    case 'S':
        sortDialog(list);
        lastCursor = redrawWholePage;
        break;
    case 'W':
        // The lists hold nodes of the tree, which a merge would replace.
        mergeHeldBack = true;
        saveCatalogDialog(32, 15);
        mergeHeldBack = false;
        break;
    case 'L':
        locateScreen(true);
        cursor = -std::max(cursor, 1);
        break;
    case 'V':
        if (level < deepestLevel) openNested(catalogRoot, level, cursor);
        break;
    case keyLeftArrow:
    case keyF9:
    case '<':
    case ',':
        if (current) copyComment(current);
        break;
    case keyRightArrow:
    case keyF10:
    case '>':
    case '.':
        if (current) pasteComment(current);
        break;
    default: break;
    }
    return true;
}

}  // namespace

void browseList(EntryList& list, int level, int first) {
    HelpScope help(HelpTopic::browser);
    int cursor = -first;
    for (;;) {
        drawBrowserMenu();
        int key = pickFromList(list, level, level, 32, cursor);
        if (!runCommand(key, list, level, cursor)) break;
    }
    clearArea(level, level + 1, level + 22, level + 15, screenBackground);
}

void viewCatalog() {
    int n = countAllEntries();
    if (!roomForList(n)) return;
    EntryList list = allEntriesList(n);
    if (settings.autoSort) {
        menuLine(1, 23, "");
        menuLine(30, 23, "...sorting files...");
        menuLine(1, 24, "");
        showGrid();
        sortList(list, sortByName, ascending);
    }
    browseList(list, 1);
    menuLine(1, 23, "");
    menuLine(30, 23, "...deleting files...");
    menuLine(1, 24, "");
    if (deletionsPending) {
        showGrid();
        purgeErased(list);
    }
    freeEntryList(list);
    infoBoxShown = false;
}

void resetBrowserState() {
    resetListBox();
    resetInfoBox();
    resetComments();
    resetSearch();
    resetPrint();
    resetLocateState();
    resetLocateResult();
}
