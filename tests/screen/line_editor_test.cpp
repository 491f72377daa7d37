#include "harness.h"

#include "screen/console.h"
#include "screen/grid.h"
#include "screen/line_editor.h"

namespace {

class LineEditorTest : public ::testing::Test {
protected:
    void SetUp() override { resetProgramState(); }
    EditEnd end = EditEnd::enter;
    // The edited text; end is how the editor was left.
    std::string edit(const std::string& text, int maxLen) {
        placeCursor(5, 10);
        EditedLine edited = editLine(text, maxLen);
        end = edited.end;
        return edited.text;
    }
};

std::string repeat(char c, int n) { return std::string(size_t(n), c); }

// Twenty wide characters, forty cells.
std::string kanjiLine() {
    std::string out;
    for (int i = 0; i < 5; ++i) out += "夏の写真";
    return out;
}

TEST_F(LineEditorTest, InsertsAtTheCursor) {
    press("ABC", Home, "X", Enter);
    EXPECT_EQ(edit("", 12), "XABC");
    EXPECT_EQ(end, EditEnd::enter);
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
    EXPECT_EQ(end, EditEnd::esc);
    press("z", PgDn);
    EXPECT_EQ(edit("", 12), "z");
    EXPECT_EQ(end, EditEnd::pageDown);
    press(CtrlA);
    EXPECT_EQ(edit("q", 12), "q");
    EXPECT_EQ(end, EditEnd::pageUp);
}

TEST_F(LineEditorTest, LeftStopsAtTheFirstColumn) {
    // One field of each kind, Left at its very start, at once and after Home.
    press(Left, "A", Enter);
    EXPECT_EQ(edit("bc", 12), "Abc");
    press(End, Home, Left, Left, "A", Enter);
    EXPECT_EQ(edit("bc", 90), "Abc");
}

TEST_F(LineEditorTest, BackspaceAtTheStartOfLineTwoRemovesCharacter40Only) {
    std::string text = "Bob's disk: don't erase";
    text += repeat('.', 39 - int(text.size())) + "'" + "tail";
    press(Down, Backspace, Enter);
    std::string result = edit(text, 90);
    EXPECT_EQ(result, "Bob's disk: don't erase" + repeat('.', 16) + "tail");
}

TEST_F(LineEditorTest, TypedAheadKeysAreDroppedWhenTheEditorOpens) {
    typeAhead("LOST");
    press("A", Enter);
    EXPECT_EQ(edit("", 12), "A");
}

TEST_F(LineEditorTest, KeysArrivingTogetherWhileOpenAreKept) {
    // The whole burst reaches the queue on the editor's first wait, as from
    // a fast typist or a slow link.
    static bool sent;
    sent = false;
    keySource = [](bool wait) {
        if (!wait) return;
        queueText(sent ? "\x1b" : "/usr/share/doc\r");
        sent = true;
    };
    EXPECT_EQ(edit("", 80), "/usr/share/doc");
}

TEST_F(LineEditorTest, AltCInATwoLineFieldClearsOnlyItsOwnLines) {
    clearGrid();
    for (int r = 1; r <= 25; ++r) writeAt(r, 1, 0x07, repeat('#', 80));
    setWindow(1, 1, 80, 24);
    press("abc", AltC, "z", Enter);
    EXPECT_EQ(edit("old text", 80), "z");
    EXPECT_EQ(rowText(4), repeat('#', 80));
    EXPECT_EQ(rowText(7), repeat('#', 80));
    for (int r : {5, 6}) {
        EXPECT_EQ(textAt(r, 1, 9), repeat('#', 9));
        EXPECT_EQ(textAt(r, 10, 40), (r == 5 ? "z" : " ") + repeat(' ', 39));
        EXPECT_EQ(textAt(r, 50, 31), repeat('#', 31));
    }
    // The caller's window is as it was.
    EXPECT_EQ(textWindow.top, 1);
    EXPECT_EQ(textWindow.bottom, 24);
}

TEST_F(LineEditorTest, AltCClearsTheField) {
    currentAttr = 0x1A;
    press(AltC, "n", Enter);
    EXPECT_EQ(edit("old text", 12), "n");
    EXPECT_EQ(textAt(5, 10, 12), "n           ");
}

TEST_F(LineEditorTest, ScrollingFieldShowsTheCursorsPartOfALongText) {
    clearGrid();
    writeAt(5, 27, 0x07, "|");
    std::string path = "/home/me/lists/all-the-disks.lst";  // 32 characters
    press(path);
    press(Home, Right, Right, "X", Enter);
    placeCursor(5, 10);
    std::string text = editLine("", 80, 17).text;
    EXPECT_EQ(text, "/hXome/me/lists/all-the-disks.lst");
    EXPECT_EQ(textAt(5, 10, 17), "/hXome/me/lists/a");
    EXPECT_EQ(textAt(5, 27, 1), "|");  // never past its columns

    // 80 characters at most: as in any full field, a further character
    // replaces the last one; End stands on the last column.
    press(path, "-", path, "-", path, End, Enter);
    placeCursor(5, 10);
    text = editLine("", 80, 17).text;
    EXPECT_EQ(text, (path + "-" + path + "-" + path).substr(0, 79) + "t");
    EXPECT_EQ(textAt(5, 10, 17), text.substr(63));
    EXPECT_EQ(cursorColumn(), 26);

    press("abc", AltC, "z", Enter);
    placeCursor(5, 10);
    text = editLine("old", 80, 17).text;
    EXPECT_EQ(text, "z");
    EXPECT_EQ(textAt(5, 10, 18), "z" + repeat(' ', 16) + "|");
}

TEST_F(LineEditorTest, NonAsciiCountsAsOneCharacter) {
    press("é", "ü", "a", Left, Backspace, Enter);
    EXPECT_EQ(edit("", 3), "üa");  // a full field keeps the cursor on its last column
}

// Wide characters take two cells and combining marks ride with their
// letter: the cursor moves, Del and Backspace delete and a cut falls by
// whole characters, never between the cells of one.
TEST_F(LineEditorTest, WideAndCombiningCharactersMoveAndGoWhole) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Key> keys;
        std::string expected;
        int cursorAt;  // the column the cursor stood on at the end
    };
    const std::string kanji = "夏の写真";    // four characters, eight cells
    const std::string qAcute = "q\xCC\x81";  // no composed form: two cells, one character
    const std::vector<Case> cases = {
        {"Right steps over a wide character", kanji, {Right, Right, ch('X')}, "夏のX写真", 15},
        {"Left comes back to its start", kanji, {Right, Right, Left, ch('X')}, "夏Xの写真", 13},
        {"Del takes the wide character under the cursor", kanji, {Right, Del}, "夏写真", 12},
        {"Backspace takes the one before", kanji, {End, Backspace}, "夏の写", 16},
        {"End stands after the last one", kanji + "  ", {End, ch('!')}, kanji + "!  ", 19},
        {"A mark moves with its letter", qAcute + "z", {Right, ch('X')}, qAcute + "Xz", 13},
        {"Backspace takes letter and mark", qAcute + "zy", {Right, Backspace}, "zy", 10},
        {"A typed mark joins the letter before", "", {ch('e'), ch(0x301), ch('s')}, "és", 12},
    };
    for (const Case& c : cases) {
        resetProgramState();
        for (const Key& key : c.keys) press(key);
        press(Enter);
        EXPECT_EQ(edit(c.text, 40), c.expected) << c.name;
        EXPECT_EQ(cursorColumn(), c.cursorAt) << c.name;
    }
}

TEST_F(LineEditorTest, AWideCharacterNeverStraddlesTheTwoLines) {
    // 39 cells on line 1 leave one: the wide character starts line 2, and the
    // blank it leaves is not part of the text.
    press(repeat('a', 39), "夏", "b", Enter);
    EXPECT_EQ(edit("", 90), repeat('a', 39) + "夏b");
    EXPECT_EQ(textAt(5, 10, 40), repeat('a', 39) + " ");
    EXPECT_EQ(textAt(6, 10, 2), "夏b");
    EXPECT_EQ(cursorColumn(), 13);
    EXPECT_EQ(cursorRow(), 6);
    // Backspace at the start of line 2 takes the last a, and the wide one
    // stays on line 2.
    resetProgramState();
    press(Down, Backspace, Enter);
    EXPECT_EQ(edit(repeat('a', 39) + "夏", 90), repeat('a', 38) + "夏");
    EXPECT_EQ(textAt(5, 10, 39), repeat('a', 38) + "夏");
}

TEST_F(LineEditorTest, WhatDoesNotFitWholeIsNotTaken) {
    // A full field takes no wide character and keeps its own.
    press(End, "夏", Enter);
    EXPECT_EQ(edit("ABCDEFGHIJKL", 12), "ABCDEFGHIJKL");
    press(End, "夏", "z", Enter);
    EXPECT_EQ(edit("ABCDEFGHIJK", 12), "ABCDEFGHIJKz");
    // A text longer than the field is cut before a wide character that
    // would lose its half.
    press(Enter);
    EXPECT_EQ(edit("ABCDEFGHIJK夏", 12), "ABCDEFGHIJK");
    // A scrolling field starts its view on a whole character.
    press(End, Enter);
    placeCursor(5, 10);
    EXPECT_EQ(editLine("x" + kanjiLine(), 60, 10).text, "x" + kanjiLine());
    EXPECT_EQ(textAt(5, 10, 6), "夏の写真  ");
}

// Opened and left as it was, a decomposed text (as macOS writes names)
// comes back as it came.
TEST_F(LineEditorTest, AnUntouchedTextComesBackByteForByte) {
    const std::string decomposed = "cafe\xCC\x81";
    press(Right, Left, Enter);
    EXPECT_EQ(edit(decomposed, 40), decomposed);
    EXPECT_EQ(textAt(5, 10, 5), "café ");
    press(End, "s", Enter);
    EXPECT_EQ(edit(decomposed, 40),
              "café"
              "s");
}

}  // namespace
