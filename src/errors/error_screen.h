// The small screen toolkit of the error boxes. It writes cells straight into
// the grid with its own colours, so it works whatever state the settings and
// the console layer are in when an error strikes.
#pragma once
#include <string_view>

#include "base/memory.h"
#include "screen/grid.h"

// A saved rectangle of the screen. It costs width x height x 2 + 4 bytes of
// the memory budget (4004 for the whole screen) until it is freed.
struct ScreenRegion {
    int width = 0, height = 0;
    int left = 1, top = 1;  // 1-based
    BudgetCharge charge;    // regionCharge of the size, until the region is deleted
    Cell cells[screenCells];
};

// What a region of that size costs.
constexpr int regionCharge(int width, int height) { return width * height * 2 + 4; }

// Copies count cells between the grid, from cell index start (0-based, row
// after row), and a buffer; cells outside the grid are skipped.
void copyFromScreen(int start, Cell* destination, int count);
void copyToScreen(const Cell* source, int start, int count);

// Writes text into consecutive cells from (row, column) with attribute
// background x 16 + foreground, running on into the next row; no memory is
// used, so the crash path can call it.
void putText(std::string_view text, int column, int row, int foreground, int background);

// A new buffer holding the rectangle, or nullptr when the budget (or the
// heap) cannot give the bytes.
ScreenRegion* saveScreenRegion(int left, int top, int right, int bottom);
// Writes the buffer back with its top left cell at (row, column); 0 means
// the saved column or row.
void restoreScreenRegion(const ScreenRegion& region, int column, int row);
void freeScreenRegion(ScreenRegion*& region);

// right - left blanks from column left on every row from top to bottom.
void fillBox(int top, int bottom, int left, int right, int foreground, int background);
// The single-line frame: corners at left and right, lines between.
void frameBox(int top, int bottom, int left, int right, int foreground, int background);
// Saves the whole screen into region (nullptr when there is no memory for it),
// then fills and frames the box, with or without the save.
void openErrorBox(ScreenRegion*& region, int top, int bottom, int left, int right, int foreground, int background);
// Puts the saved screen back and frees the buffer; nothing when there is none.
void closeErrorBox(ScreenRegion*& region);

// 0 hides the cursor, 1 shows it.
void switchCursor(int mode);
