#include "settings/mask_editor.h"

#include <string>

#include "base/settings.h"
#include "base/text.h"
#include "screen/console.h"
#include "screen/grid.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"
#include "screen/line_editor.h"

// F1 on this screen.
const HelpText masksHelp{"Help: Masks",
                         {
                             "Which files a disk read takes into the catalog.",
                             "  Arrows    move the bar; Left Right go to the other list",
                             "  Enter     type a new mask for the place under the bar",
                             "  C         clear the mask under the bar",
                             "  I   E     switch the include or the exclude list on or off",
                             "  Esc       done",
                             helpDiffers,
                             "  Masks are upper-cased and compared with upper-cased names.",
                             "  A mask without wildcards takes every name that begins with it.",
                             "  » « mark a list that is switched on.",
                         }};

namespace {

// The bar: 1-9 are include masks 1-9, 10-18 exclude masks 1-9.
int maskBar = 10;

constexpr int boxColumn = 46, excludeColumn = 49, includeColumn = 62;
const char* const boxLines[] = {
    "┌───────  Mask Settings ──────┐",  // row 4
    "│    Exclude       Include    │",
    "│                             │",
};
constexpr const char* listRow = "│              │              │";  // rows 7-15
constexpr const char* boxFooter[] = {
    "├─────────────────────────────┤",  // row 16
    "│      »...«    selected      │",
    "└─────────────────────────────┘",
};

bool onIncludeList(int bar) { return bar <= 9; }
std::string& maskUnderBar() {
    return onIncludeList(maskBar) ? settings.includeMasks[maskBar] : settings.excludeMasks[maskBar - 9];
}
int nextPosition(int bar) { return bar == 18 ? 1 : bar + 1; }

void drawBox() {
    currentAttr = windowColors();
    int row = 4;
    for (const char* line : boxLines) writeAt(row++, boxColumn, currentAttr, line);
    for (; row <= 15; ++row) writeAt(row, boxColumn, currentAttr, listRow);
    for (const char* line : boxFooter) writeAt(row++, boxColumn, currentAttr, line);
}

void drawLists() {
    menuRows();
    menuRows("  Include-list  Exclude-list  Clear item",
             "  UP/DN arrow moves bar   <ENTER> selects item                 <ESC> to end");
    currentAttr = windowColors();
    for (int i = 1; i <= 9; ++i) {
        writeAt(i + 6, includeColumn, currentAttr, padLeft(settings.includeMasks[i], 12));
        writeAt(i + 6, excludeColumn, currentAttr, padLeft(settings.excludeMasks[i], 12));
    }
    if (onIncludeList(maskBar))
        writeAt(maskBar + 6, includeColumn, selectColors(), padLeft(settings.includeMasks[maskBar], 12));
    else
        writeAt(maskBar - 3, excludeColumn, selectColors(), padLeft(settings.excludeMasks[maskBar - 9], 12));
    // A list whose title is framed is in force.
    writeAt(5, 64, currentAttr, settings.includeActive ? "»" : " ");
    writeAt(5, 72, currentAttr, settings.includeActive ? "«" : " ");
    writeAt(5, 50, currentAttr, settings.excludeActive ? "»" : " ");
    writeAt(5, 58, currentAttr, settings.excludeActive ? "«" : " ");
}

void moveBar(int scan) {
    switch (scan) {
        case scanHome:
            maskBar = 10;
            break;
        case scanEnd:
            maskBar = 9;
            break;
        case scanUp:
            maskBar = maskBar == 1 ? 18 : maskBar - 1;
            break;
        case scanDown:
            maskBar = nextPosition(maskBar);
            break;
        case scanLeft:
        case scanRight:
            maskBar = maskBar > 9 ? maskBar - 9 : maskBar + 9;
            break;
        default:
            break;
    }
}

// The old mask is not offered: the user types a new one. An entry that is
// empty or begins with a blank keeps the old mask.
void enterNewMask() {
    menuPrompt("input new mask spec -> ");
    EditedLine edited = editLine("", 12);
    if (edited.end != EditEnd::esc && !(edited.text < "!")) maskUnderBar() = upperCase(edited.text);
    maskBar = nextPosition(maskBar);
}

}  // namespace

void resetMaskEditor() { maskBar = 10; }

void maskEditor() {
    HelpScope help(masksHelp);
    drawBox();
    maskBar = 10;
    for (;;) {
        drawLists();
        flushKeyboard();
        int key = readCommandKey();
        if (isExtendedKey(key)) moveBar(scanCodeOf(key));
        switch (key) {
            case 'C':
                maskUnderBar().assign(1, ' ');  // a cleared entry is one blank
                maskBar = nextPosition(maskBar);
                break;
            case 'E':
                settings.excludeActive = !settings.excludeActive;
                break;
            case 'I':
                settings.includeActive = !settings.includeActive;
                break;
            case keyEnter:
                enterNewMask();
                break;
            case keyEsc:
                return;
            default:
                break;
        }
    }
}
