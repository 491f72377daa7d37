#include "screen/grid.h"

#include <locale.h>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cwchar>

#include "base/text.h"
#include "base/text_cells.h"

int gridRows = screenRows;
int gridCols = screenCols;
namespace {
std::vector<Cell> cellStore(screenCells);
}
Cell* screenGrid = cellStore.data();
uint64_t gridGeneration = 0;
bool cursorShown = false;

namespace {
int writeEnd = 0;
int cursorCell = 0;

// wcwidth needs a UTF-8 locale whatever the program's own locale is.
int charWidth(char32_t ch) {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (!utf8) return 1;
    locale_t old = uselocale(utf8);
    int w = wcwidth(wchar_t(ch));
    uselocale(old);
    return w;
}

bool isWideLead(int index) {
    return index >= 0 && index + 1 < gridCells() && screenGrid[index + 1].ch == wideCharTail &&
           screenGrid[index].ch != wideCharTail;
}

// A wide character of which one half is written over loses the other half.
void breakWideAt(int index) {
    if (index < 0 || index >= gridCells()) return;
    if (screenGrid[index].ch == wideCharTail && index > 0 && isWideLead(index - 1)) screenGrid[index - 1].ch = U' ';
    if (isWideLead(index)) screenGrid[index + 1].ch = U' ';
}

}  // namespace

char32_t displayableChar(char32_t ch) {
    if (ch >= 0x20 && ch < 0x7F) return ch;
    if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) return U'?';
    return charWidth(ch) == 1 ? ch : U'?';
}

bool coveredByWide(int index) { return index > 0 && index < gridCells() && isWideLead(index - 1); }

int putCell(int index, char32_t ch, int attr) {
    if (index < 0 || index >= gridCells()) return 1;
    bool wide = cellWidth(ch) == 2;
    // A wide character does not fit in the last column of a row: the cell
    // stays blank rather than show half of it.
    if (wide && (index + 1) % gridCols == 0) {
        wide = false;
        ch = U' ';
    }
    breakWideAt(index);
    Cell& cell = screenGrid[index];
    cell.ch = wide ? ch : displayableChar(ch);
    if (attr >= 0) cell.attr = uint8_t(attr & 0xFF);
    if (wide) {
        breakWideAt(index + 1);
        Cell& tail = screenGrid[index + 1];
        tail.ch = wideCharTail;
        if (attr >= 0) tail.attr = uint8_t(attr & 0xFF);
    }
    ++gridGeneration;
    return wide ? 2 : 1;
}

static void writeFrom(int start, int attr, std::string_view text) {
    int index = start;
    for (char32_t ch : toCodePoints(composedText(text))) index += putCell(index, ch, attr);
    writeEnd = index;
}

void writeAt(int row, int column, int attr, std::string_view text) { writeFrom(cellIndex(row, column), attr, text); }

void writeNext(int attr, std::string_view text) { writeFrom(writeEnd, attr, text); }

void writeCentered(int row, int left, int right, int attr, std::string_view text) {
    int column = (left + right - 1 - textLength(text)) / 2 + 1;
    writeAt(row, column, attr, text);
}

void saveRect(int row, int column, int rows, int columns, Cell* buffer) {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            int index = cellIndex(row + r, column + c);
            *buffer++ = index >= 0 && index < gridCells() ? screenGrid[index] : Cell{};
        }
}

void restoreRect(int row, int column, int rows, int columns, const Cell* buffer) {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            int index = cellIndex(row + r, column + c);
            if (index >= 0 && index < gridCells()) screenGrid[index] = *buffer;
            ++buffer;
        }
    ++gridGeneration;
}

void setGridSize(int rows, int cols) {
    gridRows = std::clamp(rows, screenRows, maxGridRows);
    gridCols = std::clamp(cols, screenCols, maxGridCols);
    cellStore.assign(size_t(gridCells()), Cell{});
    screenGrid = cellStore.data();
    writeEnd = 0;
    cursorCell = 0;
    ++gridGeneration;
}

GridSnapshot snapshotGrid() { return GridSnapshot{gridRows, gridCols, cellStore, cursorCell, writeEnd, cursorShown}; }

void restoreGrid(const GridSnapshot& snapshot) {
    gridRows = snapshot.rows;
    gridCols = snapshot.cols;
    cellStore = snapshot.cells;
    screenGrid = cellStore.data();
    cursorCell = snapshot.cursorCell;
    writeEnd = snapshot.writeEnd;
    cursorShown = snapshot.cursorShown;
    ++gridGeneration;
}

void placeCursor(int row, int column) {
    cursorCell = cellIndex(row, column);
    ++gridGeneration;
}
int cursorRow() { return cursorCell / gridCols + 1; }
int cursorColumn() { return cursorCell % gridCols + 1; }

std::string gridRowText(int row) {
    std::u32string points;
    // A wide character's right half is no character of its own; a half left
    // alone shows as blank.
    for (int c = 1; c <= gridCols; ++c) {
        char32_t ch = screenGrid[cellIndex(row, c)].ch;
        if (ch != wideCharTail)
            points += ch;
        else if (!coveredByWide(cellIndex(row, c)))
            points += U' ';
    }
    return toUtf8(points);
}

std::string gridRowAttrs(int row) {
    std::string out;
    char hex[3];
    for (int c = 1; c <= gridCols; ++c) {
        std::snprintf(hex, sizeof hex, "%02X", screenGrid[cellIndex(row, c)].attr);
        out += hex;
    }
    return out;
}

void clearGrid() { setGridSize(screenRows, screenCols); }

void resetGrid() {
    gridRows = screenRows;
    gridCols = screenCols;
    cellStore.assign(size_t(screenCells), Cell{});
    screenGrid = cellStore.data();
    gridGeneration = 0;
    cursorShown = false;
    writeEnd = 0;
    cursorCell = 0;
}
