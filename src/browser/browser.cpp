#include "browser/browser.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "base/text.h"
#include "browser/command_shell.h"
#include "browser/comments.h"
#include "browser/deletion.h"
#include "browser/details_box.h"
#include "browser/info_box.h"
#include "browser/list_box.h"
#include "browser/locate.h"
#include "browser/print.h"
#include "browser/search.h"
#include "browser/sort.h"
#include "browser/stats_screen.h"
#include "browser/wide_list.h"
#include "dialogs/catalog_dialogs.h"
#include "dialogs/catalog_merge.h"
#include "scan/archive_reader.h"
#include "screen/console.h"
#include "screen/display.h"
#include "screen/grid.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"

// F1 on this screen.
const HelpText browserHelp{"Help: Browser",
                           {
                               "The entries of the catalog, one box per level (up to seven).",
                               "  Arrows Home End PgUp PgDn  move the bar",
                               "  I  information box on/off      C  edit the comment",
                               "  A  all details: full time, kind, link target, mode, owner",
                               "  D  open the directory or archive under the bar as a new level",
                               "  V  the list of volumes         F  Find        N  Next-find",
                               "  S  sort this level             P  print this level",
                               "  E  erase the entry             W  write the catalog file",
                               "  O  a shell; type exit to come back",
                               "  Left F9 < ,  copy the comment  Right F10 > .  paste it",
                               "  L  Locate: every hit of a search across the whole catalog",
                               "  Z  wide list: name, size, date and time, volume and path over",
                               "     the whole terminal, or back to the box (for this session)",
                               "  T  statistics of this level, the catalog or a volume, as bars",
                               "  Esc  close this level",
                               helpDiffers,
                               "  The first level lists every file of every volume, not one folder.",
                               "  Erased entries show as »DELETED« until you leave View; only then",
                               "  are they removed.",
                               "  Sort orders this level's list only; the catalog keeps its order.",
                           }};

namespace {

constexpr int keyLeftArrow = extendedKeyCode(scanLeft), keyRightArrow = extendedKeyCode(scanRight),
              keyF9 = extendedKeyCode(scanF9), keyF10 = extendedKeyCode(scanF10);

// The levels open now, the deepest last: switching back to the boxes draws
// the ones below the current level again.
struct OpenLevel {
    EntryList* list;
    int level;
    const int* cursor;
};
std::vector<OpenLevel> openLevels;

struct LevelOpen {
    LevelOpen(EntryList& list, int level, const int& cursor) { openLevels.push_back({&list, level, &cursor}); }
    ~LevelOpen() { openLevels.pop_back(); }
};

void drawBrowserMenu() {
    if (!wideListShown) {
        menuRows("  Info  Comments  Display-dir  Find  Print  Os-shell  Erase-entry",
                 "  Sort  Write     Volume-list  Next-find    buffer ←→ comments", 67, "<ESC> to exit");
        return;
    }
    setWindow(1, 1, gridCols, gridRows);
    menuLine(1, gridRows - 2, "  Info  Comments  Display-dir  Find  Print  Os-shell  Erase-entry  All  Z box");
    menuLine(1, gridRows - 1, "  Sort  Write  Volume-list  Next-find  buffer ←→ comments");
    menuLine(gridCols - 12, gridRows - 1, "<ESC> to exit");
    writeAt(gridRows, 1, screenColors(), std::string(size_t(gridCols), ' '));
}

// The layout this level shows now: the session's choice, on a grid of the
// terminal's size for the wide list.
void takeLayout() {
    wideListShown = wideBrowserChosen;
    if (wideListShown) fitGridToTerminal();
}

// Back on the standard screen, the boxes of the levels below this one, as
// they were when this one opened.
void drawBoxesBelow(int level) {
    setGridSize(screenRows, screenCols);
    infoBoxShift = {};
    clearArea(1, 1, screenCols, 22, screenBackground);  // as the main menu leaves it
    for (const OpenLevel& open : openLevels)
        if (open.level < level) drawListPage(*open.list, open.level, open.level, pageStart(*open.cursor));
    if (infoBoxShown) showInfoFrame();
}

void switchLayout(int level) {
    wideBrowserChosen = !wideBrowserChosen;
    takeLayout();
    if (!wideListShown) drawBoxesBelow(level);
    redrawListPage();
}

bool roomForList(int n) { return freeMemory() > 4 * int64_t(n) + 3; }

// Opens node's children one level deeper; this level is drawn again in
// full when it closes.
void openNested(const CatalogNode* node, int level) {
    int m = countChildren(node);
    if (!roomForList(m)) {
        tooLittleMemory();
        return;
    }
    EntryList nested = childList(node, m);
    browseList(nested, level + 1);
    redrawListPage();
}

bool opensDirectory(const CatalogNode* entry) { return (entry->attr & attrDirectory) || isArchiveName(entry->name); }

void displayDir(const CatalogNode* entry, int level) {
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
    openNested(node, level);
}

// Runs the command of key; returns false for Esc.
bool runCommand(int key, EntryList& list, int level, int& cursor) {
    CatalogNode* current = cursor >= 1 ? list.entry(cursor) : nullptr;
    switch (key) {
        case keyEsc:
            return false;
        case 'I':
            toggleInfoBox();
            break;
        case 'A':
            showDetailsBox(current);
            break;
        case 'C':
            if (current) editComments(list, level, cursor);
            break;
        case 'D':
            if (current && level < deepestLevel && opensDirectory(current)) displayDir(current, level);
            break;
        case 'F':
            cursor = findDialog(list, cursor);
            break;
        case 'N':
            if (lastSearchKind != noSearchYet) cursor = searchFrom(list, cursor, lastSearchKind);
            break;
        case 'P':
            if (!keyWaiting()) printDialog(list, 40, 15);
            break;
        case 'O':
            commandShell();
            break;
        case 'E':
            if (current) {
                eraseEntry(current);
                currentAttr = windowColors();
                drawListLine(list, level, level, cursor);
            }
            break;
        case 'S':
            sortDialog(list);
            redrawListPage();
            break;
        case 'W':
            // The lists hold nodes of the tree, which a merge would replace.
            mergeHeldBack = true;
            saveCatalogDialog(32, 15);
            mergeHeldBack = false;
            break;
        case 'Z':
            switchLayout(level);
            break;
        case 'T':
            statsScreen(&list);
            redrawListPage();
            break;
        case 'L':
            locateScreen(true);
            cursor = std::max(cursor, 1);
            redrawListPage();
            break;
        case 'V':
            if (level < deepestLevel) openNested(catalogRoot, level);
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
        default:
            break;
    }
    return true;
}

}  // namespace

void browseList(EntryList& list, int level, int first) {
    HelpScope help(browserHelp);
    int cursor = first;
    LevelOpen open(list, level, cursor);
    redrawListPage();
    for (;;) {
        takeLayout();
        drawBrowserMenu();
        int key = pickFromList(list, level, level, cursor);
        // The dialogs of the commands know the standard screen: on the
        // wide list their menus go to its bottom rows, and the whole page is
        // drawn again after them.
        if (wideListShown) setWindow(1, 1, gridCols, gridRows);
        if (!runCommand(key, list, level, cursor)) break;
        if (wideListShown) redrawListPage();
    }
    if (!wideListShown) clearArea(level, level + 1, level + 22, level + 15, screenBackground);
    wideListShown = false;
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
    // The main menu is laid out on the standard screen.
    if (gridRows != screenRows || gridCols != screenCols) setGridSize(screenRows, screenCols);
    menuLine(1, 23, "");
    menuLine(30, 23, "...deleting files...");
    menuLine(1, 24, "");
    if (deletionsPending) {
        showGrid();
        purgeErased(list);
    }
    infoBoxShown = false;
}

void resetBrowserState() {
    openLevels.clear();
    resetWideList();
    resetListBox();
    resetInfoBox();
    resetComments();
    resetSearch();
    resetPrint();
    resetLocateState();
    resetLocateResult();
}
