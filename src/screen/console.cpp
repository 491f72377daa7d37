#include "screen/console.h"
#include "screen/work_display.h"

#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/text_cells.h"
#include "screen/display.h"
#include "screen/grid.h"
#include "screen/keyboard.h"

int currentAttr = 7;
int textAttr = 7;
TextWindow textWindow;

namespace {

bool inHighlightSet(char32_t ch) {
    return ch == U'→' || ch == U'←' || ch == U'*' || (ch >= U'0' && ch <= U'9') || ch == U'<' || ch == U'>' ||
           ch == U'?' || (ch >= U'A' && ch <= U'Z');
}

void blankRow(int row, int fromColumn, int toColumn) {
    for (int c = fromColumn; c <= toColumn; ++c) putCell(cellIndex(row, c), U' ', textAttr);
}
}  // namespace

void setForeground(int color) {
    int c = color & 0x0F;
    if (color & 0xF0) c |= 0x80;
    textAttr = (textAttr & 0x70) | c;
}

void setBackground(int color) { textAttr = (textAttr & 0x8F) | ((color & 7) * 16); }

void setWindow(int left, int top, int right, int bottom) {
    if (left < 1 || left > right || right > gridCols || top < 1 || top > bottom || bottom > gridRows) return;
    textWindow = {left, top, right, bottom};
    placeCursor(top, left);
}

void moveCursor(int column, int row) {
    int c = textWindow.left + column - 1;
    int r = textWindow.top + row - 1;
    if (column < 1 || row < 1 || c > textWindow.right || r > textWindow.bottom) return;
    placeCursor(r, c);
}

void clearWindow() {
    for (int r = textWindow.top; r <= textWindow.bottom; ++r) blankRow(r, textWindow.left, textWindow.right);
    placeCursor(textWindow.top, textWindow.left);
}

void clearToLineEnd() { blankRow(cursorRow(), cursorColumn(), textWindow.right); }

static void scrollWindowUp() {
    for (int r = textWindow.top; r < textWindow.bottom; ++r)
        for (int c = textWindow.left; c <= textWindow.right; ++c)
            screenGrid[cellIndex(r, c)] = screenGrid[cellIndex(r + 1, c)];
    blankRow(textWindow.bottom, textWindow.left, textWindow.right);
}

void writeText(std::string_view text) {
    int row = cursorRow(), column = cursorColumn();
    for (char32_t ch : toCodePoints(composedText(text))) {
        if (column > textWindow.right) {
            column = textWindow.left;
            if (++row > textWindow.bottom) {
                scrollWindowUp();
                row = textWindow.bottom;
            }
        }
        // A wide character never hangs over the window's right edge.
        if (cellWidth(ch) == 2 && column == textWindow.right) ch = U' ';
        column += putCell(cellIndex(row, column), ch, textAttr);
    }
    placeCursor(row, column <= 80 ? column : 80);
}

void clearArea(int left, int top, int right, int bottom, int colorIndex) {
    setBackground(settings.colors[colorIndex]);
    setWindow(left, top, right, bottom);
    clearWindow();
    setWindow(1, 1, 80, 24);
    placeCursor(1, 1);
}

static std::string memoryDigits(int64_t bytes) {
    if (bytes < 0) bytes = 0;
    if (bytes <= 9999999) return std::to_string(bytes);
    return std::to_string(bytes / 1024) + "K";
}

void showMemFree() {
    currentAttr = screenColors();
    writeAt(2, 60, currentAttr, "Mem Free: ");
    if (freeMemory() < lowMemoryAlarm) currentAttr = settings.colors[screenBackground] * 16 + 140;
    // The blanks behind clear a longer figure shown before; they stop at
    // column 80, since writeAt would go on into row 3.
    writeAt(2, 70, currentAttr, padRight(memoryDigits(freeMemory()) + "    ", 11));
    showGridIfDue();
}

void menuLine(int column, int row, std::string_view text) {
    std::string line = cutToCells(text, 80);
    setBackground(settings.colors[menuBackground]);
    setForeground(settings.colors[menuText]);
    int i = 0;
    for (char32_t ch : toCodePoints(line)) {
        currentAttr = colorPair(menuBackground, inHighlightSet(ch) ? menuHighlights : menuText);
        i += putCell(cellIndex(row, column + i), ch, currentAttr);
    }
    if (column + i <= textWindow.right) {
        moveCursor(column + i, row);
        clearToLineEnd();
    }
}

int menuRow(int standardRow) { return standardRow + gridRows - screenRows; }

void menuRows(std::string_view row23, std::string_view row24, int hintColumn, std::string_view hint) {
    menuLine(1, menuRow(23), row23);
    menuLine(1, menuRow(24), row24);
    if (hintColumn > 0) menuLine(hintColumn, menuRow(24), hint);
}

void menuPrompt(std::string_view prompt, std::string_view row24, int hintColumn, std::string_view hint) {
    menuLine(1, menuRow(24), row24);
    if (hintColumn > 0) menuLine(hintColumn, menuRow(24), hint);
    menuLine(1, menuRow(23), prompt);
}

void showMessage(std::string_view text) {
    std::string padded = textLeft(text, 80);
    while (textLength(padded) < 79) padded = " " + padded + " ";
    // The two menu rows: 23 and 24, or the same rows from the bottom of a
    // grid that fills a larger terminal.
    int first = gridRows - 2;
    menuLine(1, first, "");
    menuLine(1, first + 1, "");
    menuLine(1, first, padded);
    menuLine(21, first + 1, "    press any key to continue ...");
    waitForKey();
}

void tooLittleMemory() { showMessage(tooLittleMemoryText); }

void acknowledgeMessage(std::string_view text) {
    int first = gridRows - 2;
    std::vector<Cell> menu(size_t(2 * gridCols));
    saveRect(first, 1, 2, gridCols, menu.data());
    showMessage(text);
    (void)readKey();
    restoreRect(first, 1, 2, gridCols, menu.data());
}

int readAnswer(std::string_view answers) {
    for (;;) {
        int key = readCharacterKey();
        if (key > 0 && key < 0x80 && answers.find(char(key)) != std::string_view::npos) return key;
    }
}

void cursorOn() {
    cursorShown = true;
    ++gridGeneration;
}
void cursorOff() {
    cursorShown = false;
    ++gridGeneration;
}

void resetConsole() {
    textWindow = {};
    textAttr = 7;
    currentAttr = 7;
    showWorkOnScreen();
    placeCursor(1, 1);
}
