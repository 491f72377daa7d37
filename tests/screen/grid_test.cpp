#include "harness.h"

#include "base/text.h"
#include "screen/grid.h"

namespace {

class GridTest : public ::testing::Test {
protected:
    void SetUp() override { resetProgramState(); }
};

TEST_F(GridTest, WriteWrapsIntoNextRowAndSetsWriteEnd) {
    writeAt(1, 75, 0x1E, "ABCDEFGH");
    EXPECT_EQ(textAt(1, 75, 6), "ABCDEF");
    EXPECT_EQ(textAt(2, 1, 2), "GH");
    writeAt(5, 10, 0x11, "abc");
    writeNext(0x22, "de");
    EXPECT_EQ(textAt(5, 10, 5), "abcde");
    EXPECT_EQ(attrAt(5, 12), 0x11);
    EXPECT_EQ(attrAt(5, 13), 0x22);
}

TEST_F(GridTest, EmptyWriteLeavesWriteEndAtItsStart) {
    writeAt(3, 7, 7, "");
    writeNext(7, "X");
    EXPECT_EQ(textAt(3, 7, 1), "X");
}

TEST_F(GridTest, KeepAttributesAndLowByte) {
    writeAt(1, 1, 0x10, "aa");
    writeAt(1, 3, 0x20, "bb");
    writeAt(1, 1, keepAttributes, "XXXX");
    EXPECT_EQ(textAt(1, 1, 4), "XXXX");
    EXPECT_EQ(attrAt(1, 2), 0x10);
    EXPECT_EQ(attrAt(1, 3), 0x20);
    writeAt(2, 1, 286, "z");
    EXPECT_EQ(attrAt(2, 1), 30);
}

TEST_F(GridTest, CentredWithTheSpareBlankOnTheRight) {
    writeCentered(1, 1, 80, 12, std::string(30, 'x'));
    EXPECT_EQ(textAt(1, 26, 30), std::string(30, 'x'));
    EXPECT_EQ(textAt(1, 25, 1), " ");
    writeCentered(2, 1, 80, 12, std::string(31, 'y'));
    EXPECT_EQ(textAt(2, 25, 31), std::string(31, 'y'));
}

TEST_F(GridTest, SaveAndRestoreRectangle) {
    writeAt(3, 3, 0x1F, "hello");
    Cell saved[2 * 4];
    saveRect(3, 3, 2, 4, saved);
    writeAt(3, 3, 0x70, "world");
    restoreRect(3, 3, 2, 4, saved);
    EXPECT_EQ(textAt(3, 3, 5), "helld");
    EXPECT_EQ(attrAt(3, 4), 0x1F);
    EXPECT_EQ(attrAt(3, 7), 0x70);
    Cell untouched{U'#', 1};
    saveRect(1, 1, 0, 80, &untouched);
    EXPECT_EQ(untouched.ch, U'#');
}

// Control characters are shown, never obeyed; a wide character takes two
// cells and an accent stored apart joins its letter.
TEST_F(GridTest, ControlCharactersNeverReachTheGridAndWideOnesTakeTwoCells) {
    writeAt(1, 1, 7, "a\x1b[2Jb\tc\x7f\xc2\x9b漢e\u0301");
    EXPECT_EQ(textAt(1, 1, 12), "a?[2Jb?c??漢é");
    EXPECT_EQ(screenGrid[cellIndex(1, 11)].ch, U'漢');
    EXPECT_EQ(screenGrid[cellIndex(1, 12)].ch, wideCharTail);
    EXPECT_EQ(screenGrid[cellIndex(1, 13)].ch, U'é');
    writeAt(2, 1, 7, "┌─»«░█→");
    EXPECT_EQ(textAt(2, 1, 7), "┌─»«░█→");
}

TEST_F(GridTest, WideCharactersAreNeverCutInHalf) {
    struct Case {
        int column;
        const char* text;
        const char* row;  // columns 75-80 afterwards
    } cases[] = {
        {75, "写真😀", "写真😀"},   // six cells: to the last column exactly
        {76, "写真😀", " 写真 "},  // the emoji would straddle the row's end: its cell stays blank
        {75, "写真", "写真  "},
    };
    for (const Case& c : cases) {
        writeAt(1, 75, 7, "      ");
        writeAt(1, c.column, 0x1F, c.text);
        EXPECT_EQ(textMid(gridRowText(1), 74, 6), c.row) << c.text << " at " << c.column;
    }
    // Writing over either half of a wide character blanks the other.
    writeAt(2, 1, 7, "写真写真");
    writeAt(2, 2, 7, "a");
    writeAt(2, 7, 7, "b");
    EXPECT_EQ(textAt(2, 1, 6), " a真写b ");
    EXPECT_EQ(gridRowAttrs(3).size(), 160u);  // attributes stay two digits a cell
}

TEST_F(GridTest, CursorPosition) {
    placeCursor(12, 34);
    EXPECT_EQ(cursorRow(), 12);
    EXPECT_EQ(cursorColumn(), 34);
}

}  // namespace
