#include "harness.h"

#include "screen/grid.h"
#include "screen/console.h"
#include "screen/line_editor.h"

namespace {

class LineEditorTest : public ::testing::Test {
protected:
    void SetUp() override { resetProgramState(); }
    std::string edit(std::string text, int maxLen) {
        placeCursor(5, 10);
        editLine(text, maxLen);
        return text;
    }
};

std::string repeat(char c, int n) { return std::string(size_t(n), c); }

TEST_F(LineEditorTest, InsertsAtTheCursor) {
    press("ABC", Home, "X", Enter);
    EXPECT_EQ(edit("", 12), "XABC");
    EXPECT_EQ(editKey, 13);
    EXPECT_EQ(textAt(5, 10, 5), "XABC ");
}

TEST_F(LineEditorTest, FullOneLineFieldReplacesTheLastCharacter) {
    press(End, "Z", "Y", Enter);
    EXPECT_EQ(edit("ABCDEFGHIJKL", 12), "ABCDEFGHIJKY");
}

TEST_F(LineEditorTest, TwoLineFieldFlowsIntoTheSecondLine) {
    press(repeat('a', 40), "Q", Left, Left, "R", Enter);
    // The cursor ran on to line 2 after 40 characters; Left twice goes back to
    // column 39 of line 1.
    EXPECT_EQ(edit("", 90), repeat('a', 39) + "RaQ");
    EXPECT_EQ(textAt(5, 10, 40), repeat('a', 39) + "R");
    EXPECT_EQ(textAt(6, 10, 2), "aQ");
    EXPECT_EQ(attrAt(5, 10), 0x12);  // window text with the intensity bit inverted
}

TEST_F(LineEditorTest, DeletePullsLineTwoUp) {
    std::string text = repeat('x', 40) + "0123456789";
    text[5] = '!';
    press(Right, Right, Right, Right, Right, Del, Enter);
    std::string result = edit(text, 90);
    EXPECT_EQ(result.size(), 49u);
    EXPECT_EQ(result.find('!'), std::string::npos);
    EXPECT_EQ(result[39], '0');
}

TEST_F(LineEditorTest, EndFindsTheLastNonBlank) {
    struct Case {
        std::string text;
        int maxLen;
        std::string typed;
        std::string expected;
    } cases[] = {
        {"ab   ", 12, "X", "abX   "},
        {"     ", 12, "X", "X     "},
        {repeat('b', 80), 90, "X", repeat('b', 79) + "X"},
        {repeat('c', 40), 40, "X", repeat('c', 39) + "X"},
    };
    for (const Case& c : cases) {
        resetProgramState();
        press(End, c.typed, Enter);
        EXPECT_EQ(edit(c.text, c.maxLen), c.expected) << c.text;
    }
}

TEST_F(LineEditorTest, CursorPastTheEndFillsWithBlanks) {
    press(End, Right, Right, Right, "X", Enter);
    EXPECT_EQ(edit("ab", 12), "ab   X");
}

TEST_F(LineEditorTest, UpAndDownKeepTheColumnAndTheText) {
    // A one-line field has no second line: Down changes nothing.
    press("ab", Down, "c", Enter);
    EXPECT_EQ(edit("", 39), "abc");
    // In a two-line field Down goes to line 2 at the same column, Up back.
    press(Right, Down, "X", Up, "Y", Enter);
    // (Y pushes the text behind it on, X included.)
    EXPECT_EQ(edit("", 90), "  Y" + repeat(' ', 39) + "X");
}

TEST_F(LineEditorTest, Backspace) {
    press(Backspace, Enter);
    EXPECT_EQ(edit("a", 12), "");
    press(Backspace, Enter);
    EXPECT_EQ(edit("ab", 12), "ab");
    press(End, Backspace, Enter);
    EXPECT_EQ(edit("abc", 12), "ab");
}

TEST_F(LineEditorTest, EndingKeys) {
    press("typed", Esc);
    EXPECT_EQ(edit("x", 12), "\x1b");
    EXPECT_EQ(editKey, 27);
    press("z", PgDn);
    EXPECT_EQ(edit("", 12), "z");
    EXPECT_EQ(editKey, 2);
    press(CtrlA);
    EXPECT_EQ(edit("q", 12), "q");
    EXPECT_EQ(editKey, 1);
}

TEST_F(LineEditorTest, TypedAheadKeysAreDropped) {
    typeAhead("LOST");
    press("A", Enter);
    EXPECT_EQ(edit("", 12), "A");
}

TEST_F(LineEditorTest, AltCClearsTheField) {
    currentAttr = 0x1A;
    press(AltC, "n", Enter);
    EXPECT_EQ(edit("old text", 12), "n");
    EXPECT_EQ(textAt(5, 10, 12), "n           ");
}

TEST_F(LineEditorTest, NonAsciiCountsAsOneCharacter) {
    press("é", "ü", "a", Left, Backspace, Enter);
    EXPECT_EQ(edit("", 3), "üa");  // a full field keeps the cursor on its last column
}

}  // namespace
