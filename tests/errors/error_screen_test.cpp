#include "harness.h"

#include <vector>

#include "base/memory.h"
#include "errors/error_screen.h"

namespace {
// A grid of distinct cells, so a cell that changes when it should not shows.
void fillPattern() {
    for (int i = 0; i < screenCells; ++i) screenGrid[i] = Cell{char32_t(U'a' + i % 26), uint8_t(i % 251)};
}

std::vector<Cell> gridCopy() { return std::vector<Cell>(screenGrid, screenGrid + screenCells); }

// Cells outside rows top-bottom, columns left-right that differ from before.
int changedOutside(const std::vector<Cell>& before, int top, int bottom, int left, int right) {
    int changed = 0;
    for (int i = 0; i < screenCells; ++i) {
        int row = i / 80 + 1, column = i % 80 + 1;
        bool inside = row >= top && row <= bottom && column >= left && column <= right;
        if (!inside && !(screenGrid[i] == before[size_t(i)])) ++changed;
    }
    return changed;
}

class ErrorScreen : public ProgramTest {};
}  // namespace

TEST_F(ErrorScreen, FillWritesRightMinusLeftBlanks) {
    fillPattern();
    auto before = gridCopy();
    fillBox(3, 5, 10, 14, 15, 1);
    for (int row = 3; row <= 5; ++row) {
        EXPECT_EQ(textAt(row, 10, 4), "    ");
        for (int column = 10; column <= 13; ++column) EXPECT_EQ(attrAt(row, column), 0x1F);
    }
    EXPECT_EQ(changedOutside(before, 3, 5, 10, 13), 0);
}

TEST_F(ErrorScreen, FrameDrawsCornersAndLines) {
    fillPattern();
    auto before = gridCopy();
    frameBox(3, 6, 10, 14, 15, 0);
    EXPECT_EQ(textAt(3, 10, 5), "┌───┐");
    EXPECT_EQ(textAt(4, 10, 1), "│");
    EXPECT_EQ(textAt(5, 14, 1), "│");
    EXPECT_EQ(textAt(6, 10, 5), "└───┘");
    EXPECT_EQ(attrAt(6, 14), 0x0F);
    // The inside is left alone.
    EXPECT_EQ(screenGrid[3 * 80 + 10], before[3 * 80 + 10]);
    // A frame too narrow for lines still gets one, past its right corner.
    frameBox(10, 11, 5, 5, 15, 0);
    EXPECT_EQ(textAt(10, 5, 2), "┐─");
}

TEST_F(ErrorScreen, PutTextRunsOnIntoTheNextRowAndStopsAtTheEnd) {
    putText("abcdef", 78, 3, 14, 4);
    EXPECT_EQ(textAt(3, 78, 3), "abc");
    EXPECT_EQ(textAt(4, 1, 3), "def");
    EXPECT_EQ(attrAt(4, 1), 0x4E);
    putText("xyz", 79, 25, 7, 0);
    EXPECT_EQ(textAt(25, 79, 2), "xy");
    // Control characters, also a stray byte that would be a C1 control,
    // never reach the grid as such.
    putText("a\x1b[2Jb\x9b", 1, 1, 7, 0);
    EXPECT_EQ(textAt(1, 1, 6), "a?[2Jb");
    EXPECT_EQ(textAt(1, 7, 1), "?");
    putText("┌é┐", 1, 2, 7, 0);
    EXPECT_EQ(textAt(2, 1, 3), "┌é┐");
}

TEST_F(ErrorScreen, SavedRegionComesBackWhereItWasOrElsewhere) {
    fillPattern();
    int64_t freeBefore = freeMemory();
    ScreenRegion* region = saveScreenRegion(5, 2, 8, 3);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(freeBefore - freeMemory(), 4 * 2 * 2 + 4);
    std::string top = textAt(2, 5, 4), bottom = textAt(3, 5, 4);
    clearGrid();
    restoreScreenRegion(*region, 0, 0);
    EXPECT_EQ(textAt(2, 5, 4), top);
    EXPECT_EQ(textAt(3, 5, 4), bottom);
    restoreScreenRegion(*region, 20, 10);
    EXPECT_EQ(textAt(10, 20, 4), top);
    EXPECT_EQ(textAt(11, 20, 4), bottom);
    freeScreenRegion(region);
    EXPECT_EQ(region, nullptr);
    EXPECT_EQ(freeMemory(), freeBefore);
    freeScreenRegion(region);  // a cleared reference is harmless
}

TEST_F(ErrorScreen, ErrorBoxPutsTheWholeScreenBack) {
    fillPattern();
    auto before = gridCopy();
    int64_t freeBefore = freeMemory();
    ScreenRegion* saved = nullptr;
    openErrorBox(saved, 15, 20, 15, 65, 15, 0);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(freeBefore - freeMemory(), 4004);
    EXPECT_EQ(textAt(15, 15, 1), "┌");
    EXPECT_EQ(textAt(20, 65, 1), "┘");
    EXPECT_EQ(changedOutside(before, 15, 20, 15, 65), 0);
    closeErrorBox(saved);
    EXPECT_EQ(saved, nullptr);
    EXPECT_EQ(gridCopy(), before);
    EXPECT_EQ(freeMemory(), freeBefore);
}

TEST_F(ErrorScreen, NoMemoryForTheSave) {
    memoryBudget = memoryInUse + 4003;
    EXPECT_EQ(saveScreenRegion(1, 1, 80, 25), nullptr);
    EXPECT_EQ(freeMemory(), 4003);
    ScreenRegion* saved = nullptr;
    openErrorBox(saved, 15, 20, 15, 65, 15, 0);
    EXPECT_EQ(saved, nullptr);
    EXPECT_EQ(textAt(15, 15, 1), "┌");  // the box is drawn all the same
    closeErrorBox(saved);
    EXPECT_EQ(textAt(15, 15, 1), "┌");
    memoryBudget = memoryInUse + 4004;
    saved = saveScreenRegion(1, 1, 80, 25);
    EXPECT_NE(saved, nullptr);
    freeScreenRegion(saved);
}

TEST_F(ErrorScreen, SwitchCursor) {
    switchCursor(1);
    EXPECT_TRUE(cursorShown);
    switchCursor(0);
    EXPECT_FALSE(cursorShown);
}
