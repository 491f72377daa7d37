#include "browser/sort.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings.h"
#include "base/shell_order.h"
#include "base/text.h"
#include "catalog/entry_ranks.h"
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
        menuLine(1, menuRow(23), "  Ascending  Descending");
        int order = readAnswer(
            "\x1B"
            "AD");
        moveCursor(1, menuRow(23));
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
    std::vector<int32_t> rank = entryRanks(list.items, field);
    if (order == descending)
        for (int32_t& r : rank) r = -r;
    std::vector<CatalogNode*> sorted(list.items.size());
    std::vector<uint32_t> places = shellSortOrder(rank);
    for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = list.items[places[i]];
    list.items.swap(sorted);
}
