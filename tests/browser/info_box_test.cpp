// The information box, comment editing, copy and paste.
#include "browser/info_box.h"
#include "base/memory.h"
#include "browser/comments.h"
#include "browser_test_support.h"

namespace {

constexpr int windowAttr = 0x1A;

class InfoBoxTest : public BrowserTest {};

std::string repeat(char c, int n) { return std::string(size_t(n), c); }

// Row 3 of the box with name in the top border.
std::string titleRow(const std::string& name) {
    std::string row = "┌── " + name;
    for (int i = 4 + int(name.size()); i < 49; ++i) row += "─";
    return row + "┐";
}

TEST_F(InfoBoxTest, FileEntryInTheBox) {
    CatalogNode* root = addVolume("DISK1");
    CatalogNode* util = addDirectory(root, "DISK1:\\UTIL");
    CatalogNode* e = addEntry(util, "README.DOC", 12345, (10 << 9) | (3 << 5) | 7);
    setComment(e, repeat('x', 40) + repeat('y', 15));
    press("I");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(textAt(3, 31, 50), titleRow("README.DOC"));
    EXPECT_EQ(textAt(4, 31, 50), "│ Volume: DISK1                                  │");
    EXPECT_EQ(textAt(5, 31, 50), "│ Path  : \\UTIL                                  │");
    EXPECT_EQ(textAt(6, 31, 50), "│ Size  :    12345                               │");
    EXPECT_EQ(textAt(7, 31, 50), "│ Date  :  3- 7-1990                             │");
    EXPECT_EQ(textAt(8, 31, 50), "└────────────────────────────────────────────────┘");
    EXPECT_EQ(textAt(9, 31, 50), repeat(' ', 50));
    EXPECT_EQ(textAt(10, 31, 50), "┌─┬ Comments: ───────────────────────────────┬───┐");
    EXPECT_EQ(textAt(11, 31, 50), "│░│ " + repeat('x', 40) + " │░░░│");
    EXPECT_EQ(textAt(12, 31, 50), "│░│ " + repeat('y', 15) + repeat(' ', 26) + "│░░░│");
    EXPECT_EQ(textAt(13, 31, 50), "└─┴────────────────────┴─────────────────────┴───┘");
    for (int row : {3, 4, 5, 6, 7, 11, 12, 13})
        EXPECT_EQ(rowAttrs(row).substr(60, 100), [] {
            std::string a;
            for (int i = 0; i < 50; ++i) a += "1A";
            return a;
        }()) << row;
}

TEST_F(InfoBoxTest, KindsOfEntries) {
    CatalogNode* root = addVolume("DISK1", 362496);
    CatalogNode* sub = addSubdirectory(root, "GAMES");
    CatalogNode* pathVolume = addVolume("C:\\UTIL");
    CatalogNode* tool = addEntry(pathVolume, "TOOL.EXE");
    CatalogNode* photo = addEntry(addDirectory(root, "DISK1:\\10:00"), "PHOTO.JPG");  // a Linux name
    EntryList list;
    list.items = {sub, root->parent, tool, photo};
    showInfoFrame();
    fillInfoBox(list, 1);
    EXPECT_EQ(textAt(4, 32, 48), " Volume: DISK1                                  ");
    EXPECT_EQ(textAt(5, 32, 48), " Path  :                                        ");
    EXPECT_EQ(textAt(6, 32, 48), " Size  :     <DIR>                              ");
    EXPECT_EQ(textAt(7, 32, 48), " Date  :                                        ");
    fillInfoBox(list, 2);
    EXPECT_EQ(textAt(3, 31, 50), titleRow("DISK1:"));
    EXPECT_EQ(textAt(4, 32, 48), " Volume:                                        ");
    EXPECT_EQ(textAt(6, 32, 48), " Size  :   362496     Free Space                ");
    fillInfoBox(list, 4);
    EXPECT_EQ(textAt(4, 32, 48), " Volume: DISK1                                  ");
    EXPECT_EQ(textAt(5, 32, 48), " Path  : \\10:00                                 ");
    fillInfoBox(list, 3);
    EXPECT_EQ(textAt(4, 32, 48), " Volume: C:\\UTIL                                ");
    EXPECT_EQ(textAt(5, 32, 48), " Path  :                                        ");
    fillInfoBox(list, 0);  // nothing for no entry
    EXPECT_EQ(textAt(4, 32, 48), " Volume: C:\\UTIL                                ");
}

TEST_F(InfoBoxTest, LongTextsStayInsideTheFrame) {
    std::string longVolume = "/home/someone/a/rather/long/path/to/a/mounted/disk";
    CatalogNode* root = addVolume(longVolume);
    CatalogNode* deep = addDirectory(root, longVolume + ":\\" + repeat('d', 60));
    CatalogNode* big = addEntry(deep, repeat('n', 70), 1.5e19);
    CatalogNode* small = addEntry(root, "S");
    EntryList list;
    list.items = {big, small};
    showInfoFrame();
    fillInfoBox(list, 1);
    for (int row = 3; row <= 7; ++row) EXPECT_EQ(textAt(row, 80, 1), row == 3 ? "┐" : "│") << row;
    EXPECT_EQ(textAt(3, 31, 50), "┌── " + repeat('n', 45) + "┐");
    EXPECT_EQ(textAt(5, 41, 39), "\\" + repeat('d', 36) + "  ");
    EXPECT_EQ(textAt(4, 41, 39), longVolume.substr(0, 39));
    fillInfoBox(list, 2);  // the short name wipes the long one
    EXPECT_EQ(textAt(3, 31, 50), titleRow("S"));
}

TEST_F(InfoBoxTest, ITwiceRemovesTheBoxAndMovesRefillIt) {
    CatalogNode* dir = addVolume("DISK1");
    addEntry(dir, "ONE");
    addEntry(dir, "TWO");
    press("I", Down);
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(textAt(3, 31, 9), "┌── TWO──");
    resetBrowserState();
    press("I", "i");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    for (int row = 3; row <= 13; ++row) {
        EXPECT_EQ(textAt(row, 31, 50), repeat(' ', 50)) << row;
        EXPECT_EQ(attrAt(row, 31) & 0xF0, 0x00);  // the screen background
    }
    // The box survives a nested level and is refilled there.
    resetBrowserState();
    press("I", "V");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(textAt(3, 31, 12), "┌── DISK1:──");
    EXPECT_TRUE(infoBoxShown);
}

TEST_F(InfoBoxTest, EditingACommentAndMovingOn) {
    CatalogNode* dir = addVolume("DISK1");
    CatalogNode* one = addEntry(dir, "ONE");
    CatalogNode* two = addEntry(dir, "TWO");
    CatalogNode* three = addEntry(dir, "THREE");  // name order: ONE THREE TWO
    setComment(three, "keep");
    press("C", "first", PgDn, "lost", Esc, PgDn);
    // On TWO: Ctrl+A is PgUp in the editor, which leaves TWO without a
    // comment and goes on editing THREE; Esc there keeps THREE's comment.
    press("c", CtrlA, Esc, Esc);
    EXPECT_FALSE(runUntilIdle(viewCatalog));
    ASSERT_NE(one->comment, nullptr);
    EXPECT_EQ(*one->comment, "first");
    ASSERT_NE(three->comment, nullptr);
    EXPECT_EQ(*three->comment, "keep");  // Esc left it as it was
    EXPECT_EQ(two->comment, nullptr);
    EXPECT_TRUE(catalogChanged);
}

// Whichever key ends the editor, the list box is whole again: the bar
// between its borders, even with a memory figure as wide as it gets.
TEST_F(InfoBoxTest, ListBoxIsWholeAfterTheEditor) {
    memoryBudget = memoryInUse + 6169515LL * 1024;
    CatalogNode* dir = addVolume("DISK1");
    addEntry(dir, "ONE");
    addEntry(dir, "TWO");
    struct Case {
        Key end;
        int barRow;
    };
    for (const Case& c : {Case{Enter, 3}, Case{Esc, 3}, Case{PgDn, 4}}) {
        resetBrowserState();
        press("C", "note", c.end);
        ASSERT_TRUE(runUntilIdle(viewCatalog));
        SCOPED_TRACE(screenDump());
        int barRow = c.barRow;
        for (int row = 3; row <= 14; ++row) {
            EXPECT_EQ(textAt(row, 1, 1), "│") << row;
            EXPECT_EQ(attrAt(row, 1), windowAttr) << row;
            EXPECT_EQ(attrAt(row, 2), row == barRow ? 0x74 : windowAttr) << row;
            EXPECT_EQ(textAt(row, 23, 1), "│") << row;
        }
    }
}

TEST_F(InfoBoxTest, EditorShowsTheCommentAndMarksChangedEvenOnEsc) {
    CatalogNode* dir = addVolume("DISK1");
    CatalogNode* e = addEntry(dir, "ONE");
    setComment(e, "old");
    press("C");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_TRUE(catalogChanged);
    EXPECT_EQ(textAt(3, 2, 20), "    1. ONE          ");
    EXPECT_EQ(attrAt(3, 2), 0x74);  // the bar stays while editing
    EXPECT_EQ(textAt(11, 35, 4), "old ");
    EXPECT_EQ(textAt(3, 31, 9), "┌── ONE──");

    catalogChanged = false;
    resetBrowserState();
    press("C", Esc, Esc);
    EXPECT_FALSE(runUntilIdle(viewCatalog));
    EXPECT_TRUE(catalogChanged);
    EXPECT_EQ(*e->comment, "old");
}

// A comment longer than the editor's 80 (a catalog edited by hand) is not
// cut by opening the editor and going on; an edit gives what was typed.
TEST_F(InfoBoxTest, LongCommentLeftAsItWasStaysWhole) {
    CatalogNode* dir = addVolume("DISK1");
    CatalogNode* one = addEntry(dir, "ONE");
    CatalogNode* two = addEntry(dir, "TWO");
    std::string longText = repeat('a', 79) + "é" + repeat('b', 40);
    setComment(one, longText);
    setComment(two, longText);
    press("C", PgDn, End, Backspace, Enter, Esc);
    EXPECT_FALSE(runUntilIdle(viewCatalog));
    EXPECT_EQ(*one->comment, longText);
    EXPECT_EQ(*two->comment, repeat('a', 78) + "é");  // edited: what the field held
}

TEST_F(InfoBoxTest, EmptyTextRemovesTheComment) {
    CatalogNode* dir = addVolume("DISK1");
    CatalogNode* had = addEntry(dir, "A");
    CatalogNode* none = addEntry(dir, "B");
    setComment(had, "gone soon");
    int64_t before = memoryInUse;
    press("C", AltC, Enter, Down, "C", Enter, Esc);
    EXPECT_FALSE(runUntilIdle(viewCatalog));
    EXPECT_EQ(had->comment, nullptr);
    EXPECT_EQ(none->comment, nullptr);
    EXPECT_EQ(memoryInUse, before - commentCharge("gone soon"));
}

TEST_F(InfoBoxTest, NoRoomForANewComment) {
    CatalogNode* dir = addVolume("DISK1");
    CatalogNode* e = addEntry(dir, "A");
    memoryBudget = memoryInUse + 6 + 81;  // the list takes 6, leaving exactly 81
    press("C");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_NE(rowText(23).find("TOO LITTLE MEMORY FOR THIS OPERATION"), std::string::npos);
    EXPECT_EQ(e->comment, nullptr);
    EXPECT_FALSE(catalogChanged);
}

TEST_F(InfoBoxTest, CopyAndPaste) {
    CatalogNode* dir = addVolume("DISK1");
    CatalogNode* source = addEntry(dir, "A");
    std::vector<CatalogNode*> targets = {addEntry(dir, "B"), addEntry(dir, "C"), addEntry(dir, "D")};
    setComment(source, "shared text");
    setComment(targets[2], "replaced");
    press(Left, Down, Right, Down, F10, Down, ".", Esc);
    EXPECT_FALSE(runUntilIdle(viewCatalog));
    for (CatalogNode* t : targets) {
        ASSERT_NE(t->comment, nullptr);
        EXPECT_EQ(*t->comment, "shared text");
    }
    EXPECT_TRUE(catalogChanged);
    EXPECT_EQ(commentBuffer, "shared text");

    // Copying from an entry without a comment, then pasting, removes one.
    catalogChanged = false;
    CatalogNode* bare = addEntry(dir, "E");
    copyComment(bare);
    EXPECT_EQ(commentBuffer, "");
    pasteComment(targets[0]);
    EXPECT_EQ(targets[0]->comment, nullptr);
    EXPECT_TRUE(catalogChanged);
}

}  // namespace

namespace {

TEST_F(InfoBoxTest, ACommentSavedWithWReachesTheCatalogFile) {
    CatalogNode* dir = addVolume("WORK");
    addEntry(dir, "LETTER.TXT");
    catalogFileName = "saved.cat";
    press("C", "to the bank", Enter, "W", Enter, Esc);
    EXPECT_FALSE(runUntilIdle(viewCatalog));
    EXPECT_NE(readFile("saved.cat").find("LETTER.TXT\r\nto the bank\r\n"), std::string::npos) << readFile("saved.cat");
    EXPECT_FALSE(catalogChanged);
}

}  // namespace
