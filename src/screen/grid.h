// The grid of character and attribute cells: the standard 25 x 80 screen,
// or the terminal's whole size while a screen that uses it runs. This is the truth of
// what the screen shows; the terminal layer only copies it out. Nothing here
// knows about terminals.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The standard screen every screen of the program is laid out on.
constexpr int screenRows = 25;
constexpr int screenCols = 80;
constexpr int screenCells = screenRows * screenCols;
// The largest grid a screen that follows the terminal's size gets.
constexpr int maxGridRows = 500;
constexpr int maxGridCols = 1000;
// An attribute argument below zero writes characters only.
constexpr int keepAttributes = -1;

struct Cell {
    char32_t ch = U' ';
    uint8_t attr = 7;
    bool operator==(const Cell&) const = default;
};

// The grid's size: 25 x 80 except while a screen has made it larger with
// setGridSize. Changed only by setGridSize and clearGrid.
extern int gridRows;
extern int gridCols;
// The cells, gridRows x gridCols, row after row. Written only through the
// operations below and the console layer; read by the terminal layer and by
// tests. setGridSize moves them.
extern Cell* screenGrid;
inline int cellIndex(int row, int column) { return (row - 1) * gridCols + (column - 1); }
inline int gridCells() { return gridRows * gridCols; }
// Makes the grid rows x cols (at least 25 x 80, at most the maximum), every
// cell blank.
void setGridSize(int rows, int cols);
// Bumped on every change of the grid, so the terminal knows when to redraw.
extern uint64_t gridGeneration;

// Writes text into consecutive cells from (row, column), wrapping into the
// next row; cells past the end of the screen are ignored. The text is
// composed (NFC) first. A wide character (East Asian, emoji) takes two
// cells: itself, then wideCharTail; one that would fall on a row's last
// column leaves that cell blank. Other characters the terminal cannot show
// in one column are stored as a visible replacement.
void writeAt(int row, int column, int attr, std::string_view text);
// Continues right after the last cell written by any write.
void writeNext(int attr, std::string_view text);
// Centred between the two columns; an odd spare blank falls on the right.
void writeCentered(int row, int left, int right, int attr, std::string_view text);
// Copies rows x columns cells from (row, column) into buffer, row after row.
void saveRect(int row, int column, int rows, int columns, Cell* buffer);
void restoreRect(int row, int column, int rows, int columns, const Cell* buffer);
// Stores one character, replacing undisplayable ones; returns the cells it
// took (2 for a wide character). The console layer uses it.
int putCell(int index, char32_t ch, int attr);
// The right half of a wide character; no code point.
constexpr char32_t wideCharTail = 0x110000;
// True when the cell is the right half of the wide character before it.
bool coveredByWide(int index);

// What the screen shows, to put back exactly after a box drawn over it.
struct GridSnapshot {
    int rows = 0, cols = 0;
    std::vector<Cell> cells;
    int cursorCell = 0, writeEnd = 0;
    bool cursorShown = false;
};
GridSnapshot snapshotGrid();
// Puts the snapshot back; the grid takes the snapshot's size.
void restoreGrid(const GridSnapshot& snapshot);

void placeCursor(int row, int column);
int cursorRow();
int cursorColumn();
// Whether the cursor is shown; changed by cursorOn and cursorOff.
extern bool cursorShown;

// The character a code point shows as in one cell: itself, or "?" for
// control, combining and double-width characters (which putCell stores in
// two cells instead).
char32_t displayableChar(char32_t ch);

// Test and debugging views of one row (1-based), gridCols cells; a wide
// character is one character of the text and two cells of the attributes.
std::string gridRowText(int row);
std::string gridRowAttrs(int row);  // two hex digits a cell
// Blanks the grid and gives it back its standard size.
void clearGrid();
// Everything above back as a run starts: a blank 25 x 80 grid, cursor hidden.
void resetGrid();
