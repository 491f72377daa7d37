#include "errors/error_screen.h"

#include <new>

#include "base/memory.h"

namespace {
constexpr int chunkCells = 80;

// Control characters never reach the grid, whatever a caller passes.
char32_t visible(char32_t ch) {
    if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) return U'?';
    return ch;
}

// Decodes one UTF-8 sequence from text at pos; an invalid byte stands for
// itself as one character (as the text helpers count it).
char32_t nextCodePoint(std::string_view text, size_t& pos) {
    unsigned char lead = static_cast<unsigned char>(text[pos++]);
    int extra = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 0;
    if (lead >= 0xF8) extra = 0;
    if (extra == 0 || pos + size_t(extra) > text.size()) return lead;
    char32_t ch = lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        unsigned char next = static_cast<unsigned char>(text[pos + size_t(i)]);
        if ((next & 0xC0) != 0x80) return lead;
        ch = (ch << 6) | (next & 0x3F);
    }
    pos += size_t(extra);
    return ch;
}

uint8_t attribute(int foreground, int background) { return uint8_t(((background & 0x0F) << 4) | (foreground & 0x0F)); }

void putRepeated(char32_t ch, int count, int column, int row, uint8_t attr) {
    Cell chunk[chunkCells];
    int start = cellIndex(row, column);
    while (count > 0) {
        int n = count < chunkCells ? count : chunkCells;
        for (int i = 0; i < n; ++i) chunk[i] = Cell{ch, attr};
        copyToScreen(chunk, start, n);
        start += n;
        count -= n;
    }
}
}  // namespace

void copyFromScreen(int start, Cell* destination, int count) {
    for (int i = 0; i < count; ++i) {
        int index = start + i;
        Cell cell;
        if (index >= 0 && index < gridCells()) cell = screenGrid[index];
        destination[i] = cell;
    }
}

void copyToScreen(const Cell* source, int start, int count) {
    for (int i = 0; i < count; ++i) {
        int index = start + i;
        if (index >= 0 && index < gridCells()) screenGrid[index] = Cell{visible(source[i].ch), source[i].attr};
    }
    ++gridGeneration;
}

void putText(std::string_view text, int column, int row, int foreground, int background) {
    Cell chunk[chunkCells];
    uint8_t attr = attribute(foreground, background);
    int start = cellIndex(row, column);
    size_t pos = 0;
    while (pos < text.size()) {
        int n = 0;
        while (n < chunkCells && pos < text.size()) chunk[n++] = Cell{nextCodePoint(text, pos), attr};
        copyToScreen(chunk, start, n);
        start += n;
    }
}

ScreenRegion* saveScreenRegion(int left, int top, int right, int bottom) {
    int width = right - left + 1, height = bottom - top + 1;
    if (width < 1 || height < 1 || width * height > screenCells) return nullptr;
    int bytes = regionCharge(width, height);
    if (freeMemory() < bytes) return nullptr;
    ScreenRegion* region = new (std::nothrow) ScreenRegion;
    if (!region) return nullptr;
    region->charge.set(bytes);
    region->width = width;
    region->height = height;
    region->left = left;
    region->top = top;
    Cell* cells = region->cells;
    for (int r = 0; r < height; ++r) copyFromScreen(cellIndex(top + r, left), &cells[r * width], width);
    return region;
}

void restoreScreenRegion(const ScreenRegion& region, int column, int row) {
    if (column == 0) column = region.left;
    if (row == 0) row = region.top;
    for (int r = 0; r < region.height; ++r)
        copyToScreen(region.cells + r * region.width, cellIndex(row + r, column), region.width);
}

void freeScreenRegion(ScreenRegion*& region) {
    if (!region) return;
    delete region;
    region = nullptr;
}

void fillBox(int top, int bottom, int left, int right, int foreground, int background) {
    uint8_t attr = attribute(foreground, background);
    for (int row = top; row <= bottom; ++row) putRepeated(U' ', right - left, left, row, attr);
}

void frameBox(int top, int bottom, int left, int right, int foreground, int background) {
    uint8_t attr = attribute(foreground, background);
    int n = right - left - 1;
    if (n < 1) n = 1;
    putRepeated(U'┌', 1, left, top, attr);
    putRepeated(U'─', n, left + 1, top, attr);
    putRepeated(U'┐', 1, right, top, attr);
    for (int row = top + 1; row < bottom; ++row) {
        putRepeated(U'│', 1, left, row, attr);
        putRepeated(U'│', 1, right, row, attr);
    }
    putRepeated(U'└', 1, left, bottom, attr);
    putRepeated(U'─', n, left + 1, bottom, attr);
    putRepeated(U'┘', 1, right, bottom, attr);
}

void openErrorBox(ScreenRegion*& region, int top, int bottom, int left, int right, int foreground, int background) {
    region = saveScreenRegion(1, 1, screenCols, screenRows);
    fillBox(top, bottom, left, right, foreground, background);
    frameBox(top, bottom, left, right, foreground, background);
}

void closeErrorBox(ScreenRegion*& region) {
    if (!region) return;
    restoreScreenRegion(*region, 0, 0);
    freeScreenRegion(region);
}

void switchCursor(int mode) {
    cursorShown = mode == 1;
    ++gridGeneration;
}
