#include "settings/color_editor.h"

#include "base/settings.h"
#include "base/text.h"
#include "screen/console.h"
#include "screen/grid.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"

// F1 on this screen.
const HelpText colorsHelp{"Help: Colours",
                          {
                              "Choose an item, then its colour.",
                              "  Up Down           the item (Screen background ... Menu highlights)",
                              "  Right or Space    the next colour",
                              "  Left or Backspace the previous colour",
                              "  Esc               done",
                              helpDiffers,
                              "  Each step is in force at once; there is no undo.",
                              "  The capitals H K M P act as the arrows.",
                              "  A background of 8 or more makes the text blink.",
                          }};

namespace {

constexpr int paletteRow = 20, pointerRow = 21, paletteColumn = 24;

void drawPalette() {
    moveCursor(paletteColumn, paletteRow);
    for (int color = 0; color <= 7; ++color) {
        setBackground(color);
        writeText("   ");
    }
    setBackground(0);
    for (int color = 8; color <= 15; ++color) {
        setForeground(color);
        writeText("███");
    }
}

// The entry's name and a pointer whose corner stands under the swatch of value.
void drawPointer(int entry, int value) {
    setForeground(15);
    setBackground(0);
    moveCursor(1, pointerRow);
    writeText("Set: ");
    writeText(padRight(colorNames[entry], 19));
    moveCursor(paletteColumn, pointerRow);
    for (int i = 0; i < value; ++i) writeText("───");
    writeText("─┘");
    clearToLineEnd();
}

}  // namespace

void colorPreview(int c, int r) {
    currentAttr = screenColors();
    writeAt(r, c, currentAttr, "┌───── Screen Colors ──────┐");
    for (int row = r + 1; row <= r + 10; ++row) writeAt(row, c, currentAttr, "│                          │");
    writeAt(r + 11, c, currentAttr, "└──────────────────────────┘");
    currentAttr = windowColors();
    writeAt(r + 2, c + 3, currentAttr, "┌────────────────────┐");
    writeAt(r + 3, c + 3, currentAttr, "│                    │");
    writeAt(r + 4, c + 3, currentAttr, "│    Window Items    │");
    for (int row = r + 5; row <= r + 7; ++row) writeAt(row, c + 3, currentAttr, "│                    │");
    writeAt(r + 8, c + 3, currentAttr, "└────────────────────┘");
    currentAttr = selectColors();
    writeAt(r + 6, c + 4, currentAttr, "   Selected Items   ");
    currentAttr = colorPair(menuBackground, menuText);
    writeAt(r + 10, c + 1, currentAttr, "        Menu Items        ");
    currentAttr = colorPair(menuBackground, menuHighlights);
    writeAt(r + 10, c + 9, currentAttr, "M");
    writeAt(r + 10, c + 14, currentAttr, "I");
}

void colorEditor() {
    HelpScope help(colorsHelp);
    menuLine(1, 23, "");
    menuLine(15, 23, "use arrows to select feature/color");
    menuLine(1, 24, "");
    menuLine(65, 24, "<ESC> to exit");
    drawPalette();
    int entry = 0;
    for (;;) {
        int value = settings.colors[entry];
        colorPreview(9, 7);
        drawPointer(entry, value);
        int key = readKey();
        if (key == keyEsc && keyWaiting()) key = readKey();
        if (key == keyEsc) break;
        // The arrows act by their scan codes, which are these letters.
        key = scanCodeAsCharacter(key);
        if (key == ' ' || key == scanRight)
            settings.colors[entry] = (value + 1) % 16;
        else if (key == keyBackspace || key == scanLeft)
            settings.colors[entry] = (value + 15) % 16;
        else if (key == scanUp)
            entry = (entry + 8) % 9;
        else if (key == scanDown)
            entry = (entry + 1) % 9;
    }
    setBackground(0);
    moveCursor(1, paletteRow);
    clearToLineEnd();
    moveCursor(1, pointerRow);
    clearToLineEnd();
}
