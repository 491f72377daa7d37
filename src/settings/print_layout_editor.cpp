#include "settings/print_layout_editor.h"

#include <string>

#include "base/number_conversion.h"
#include "base/settings.h"
#include "base/text.h"
#include "devices/terminal.h"
#include "screen/console.h"
#include "screen/grid.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"
#include "screen/line_editor.h"

// F1 on this screen.
const HelpText printLayoutHelp{"Help: Print layout",
                               {
                                   "Which columns are printed, where they start and how wide they are.",
                                   "  Up Down  move the bar",
                                   "  Enter    select the item, then type its start column and width",
                                   "  C        clear the item: it is no longer printed",
                                   "  Esc      done",
                                   "  * marks the printed items; the last item is the lines per page.",
                                   helpDiffers,
                                   "  Enter selects the item whatever you type next.",
                                   "  Overlapping columns are reported, and kept as they are.",
                                   "  Changes are in force at once; W in Set-defaults writes them.",
                               }};

namespace {

constexpr int boxColumn = 46, nameColumn = 47, startColumn = 62, widthColumn = 71;
int itemRow(int item) { return item + 9; }

const char* const itemNames[8] = {
    "",
    " Filename                    ",
    " Size                        ",
    " Date                        ",
    " Comments                    ",
    " Volume                      ",
    " Path                        ",
    " Lines/Page                  ",
};
const char* const boxLines[] = {
    "┌─────── Print Settings ──────┐",  // row 4
    "│                             │", "│  Print Order:               │",
    "│                             │", "│ Option     Start-Col  Width │",
    "├─────────────────────────────┤",  // row 9
};
constexpr const char* boxInterior = "│                             │";
constexpr const char* boxBottom = "└─────────────────────────────┘";
constexpr const char* orderLetters = "FSDCVP";

bool selected(int item) { return settings.printLayout[item].selectedMark == U'*'; }

void showHelpLines() {
    menuRows();
    menuRows("<ENTER> selects item    <*> indicates item selected for printing",
             "  <C>lear item         UP/DN arrow moves bar                       <ESC> to end");
}

// A typed column or width: 1-255, anything else (not a number, Esc) is 1.
// The entry is echoed over the bar only when it was taken as typed.
int askValue(int row, int column, std::string_view prompt, int menuRow) {
    menuLine(1, menuRow, prompt);
    std::string entry = editLine("", 3).text;
    int value;
    if (!parseInteger(entry, value) || value < 1 || value > 255) return 1;
    currentAttr = selectColors();
    writeAt(row, column, currentAttr, entry);
    return value;
}

}  // namespace

void drawPrintItem(int item) {
    const PrintItem& p = settings.printLayout[item];
    writeAt(itemRow(item), nameColumn, currentAttr, itemNames[item]);
    if (p.selectedMark != U'*') return;
    writeAt(itemRow(item), nameColumn, currentAttr, "*");
    if (item != printLinesPerPage) writeAt(itemRow(item), startColumn, currentAttr, std::to_string(p.startCol));
    writeAt(itemRow(item), widthColumn, currentAttr, std::to_string(p.width));
}

void showPrintOrder() {
    moveCursor(62, 6);
    setForeground(12);
    setBackground(settings.colors[windowBackground]);
    int order[6] = {1, 2, 3, 4, 5, 6};
    // This exchange sort fixes where items of equal start column fall.
    for (int i = 0; i < 5; ++i)
        for (int j = i + 1; j < 6; ++j)
            if (settings.printLayout[order[i]].startCol > settings.printLayout[order[j]].startCol)
                std::swap(order[i], order[j]);
    std::string text;
    for (int item : order)
        if (selected(item)) text += std::string(1, orderLetters[item - 1]) + " ";
    writeText(padRight(text, 12));
}

void drawPrintBox() {
    currentAttr = windowColors();
    int row = 4;
    for (const char* line : boxLines) writeAt(row++, boxColumn, currentAttr, line);
    for (; row <= 17; ++row) writeAt(row, boxColumn, currentAttr, boxInterior);
    writeAt(18, boxColumn, currentAttr, boxBottom);
    for (int item = printFilename; item <= printLinesPerPage; ++item) {
        currentAttr = windowColors();
        drawPrintItem(item);
    }
    showPrintOrder();
}

void checkOverlap() {
    const PrintLayout& layout = settings.printLayout;
    bool overlap = false;
    for (int i = printFilename; i <= printPath; ++i)
        for (int j = printFilename; j <= printPath; ++j)
            if (i != j && selected(i) && selected(j) && layout[j].startCol >= layout[i].startCol &&
                layout[i].startCol + layout[i].width > layout[j].startCol)
                overlap = true;
    if (!overlap) return;
    menuRows();
    menuLine(10, 23, "ERROR:  Two or more fields overlap in current settings");
    soundBell();
    menuLine(25, 24, "Please REDO ...");
}

void enterItemValues(int item) {
    PrintItem& p = settings.printLayout[item];
    menuRows();
    if (item != printLinesPerPage) p.startCol = askValue(itemRow(item), startColumn, "Enter new Start-Column: ", 23);
    p.width = askValue(itemRow(item), widthColumn, "Enter new size: ", 24);
    showHelpLines();
    checkOverlap();
}

void printLayoutEditor() {
    HelpScope help(printLayoutHelp);
    drawPrintBox();
    int item = printFilename;
    showHelpLines();
    for (;;) {
        currentAttr = selectColors();
        drawPrintItem(item);
        flushKeyboard();
        int key = readCommandKey();
        if (key == keyEsc) return;
        if (isExtendedKey(key)) {
            currentAttr = windowColors();
            drawPrintItem(item);
            int scan = scanCodeOf(key);
            if (scan == scanDown)
                item = item == printLinesPerPage ? printFilename : item + 1;
            else if (scan == scanUp)
                item = item == printFilename ? printLinesPerPage : item - 1;
        } else if (key == keyEnter) {
            settings.printLayout[item].selectedMark = U'*';
            currentAttr = selectColors();
            writeAt(itemRow(item), nameColumn, currentAttr, "*");
            enterItemValues(item);
            showPrintOrder();
        } else if (key == 'C' && item != printLinesPerPage) {
            settings.printLayout[item].selectedMark = U' ';
            showPrintOrder();
        }
    }
}
