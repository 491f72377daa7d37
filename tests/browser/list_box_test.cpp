// The list box, the browser levels and the lists they are built on.
#include "base/memory.h"
#include "base/settings.h"
#include "base/text.h"
#include "browser/comments.h"
#include "browser/deletion.h"
#include "browser/info_box.h"
#include "browser_test_support.h"
#include "screen/console.h"
#include "screen/grid.h"

namespace {

constexpr int windowAttr = 0x1A, selectAttr = 0x74;

class ListBoxTest : public BrowserTest {};

TEST_F(ListBoxTest, ListLinesAndTheBox) {
    CatalogNode* dir = addVolume("DISK1");
    addEntry(dir, "A");
    addEntry(dir, "README.DOC");
    press(Down);
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(rowText(1).substr(0, 20), "     Entries: 2     ");
    EXPECT_EQ(textAt(2, 60, 10), "Mem Free: ");
    EXPECT_EQ(textAt(2, 1, 23), "┌─────────────────────┐");
    EXPECT_EQ(textAt(3, 1, 23), "│    1. A             │");
    EXPECT_EQ(textAt(4, 1, 23), "│    2. README.DOC    │");
    EXPECT_EQ(textAt(5, 1, 23), "│                     │");
    EXPECT_EQ(textAt(15, 1, 23), "└─────────────────────┘");
    EXPECT_EQ(attrAt(3, 2), windowAttr);
    EXPECT_EQ(attrAt(4, 2), selectAttr);  // the bar moved down
    EXPECT_EQ(attrAt(4, 21), selectAttr);
    EXPECT_EQ(attrAt(4, 22), windowAttr);
    EXPECT_EQ(attrAt(1, 1), 0x0F);
    EXPECT_EQ(rowText(23).substr(0, 66), "  Info  Comments  Display-dir  Find  Print  Os-shell  Erase-entry ");
    EXPECT_EQ(rowText(24), "  Sort  Write     Volume-list  Next-find    buffer ←→ comments    <ESC> to exit ");
}

TEST_F(ListBoxTest, LongNamesAreCutAndWideNumbersStayInsideTheFrame) {
    EntryList list;
    CatalogNode* dir = addVolume("DISK1");
    CatalogNode* longName = addEntry(dir, "A-very-long-linux-file-name.txt");
    list.items.assign(1000000, longName);
    currentAttr = windowAttr;
    drawListLine(list, 1, 1, 17);
    drawListLine(list, 1, 1, 1000000);
    EXPECT_EQ(textAt(7, 2, 20), "   17. A-very-long- ");
    EXPECT_EQ(textAt(6, 2, 21), "1000000. A-very-long-");  // 7 digits: the trailing blank goes
    EXPECT_EQ(textAt(6, 23, 1), " ");
    list.items.resize(10000000, longName);
    drawListLine(list, 1, 1, 10000000);
    EXPECT_EQ(textAt(6, 2, 22), "10000000.A-very-long- ");  // the name keeps its 12 characters
}

// A wide character takes two cells of the name's twelve and is never cut in
// half: the line stays inside the frame.
TEST_F(ListBoxTest, WideCharactersTakeTwoCellsAndLinesStayInsideTheFrame) {
    struct Case {
        const char* name;
        const char* shown;  // the name's twelve cells
    } cases[] = {
        {"写真写真写真写真.jpg", "写真写真写真"},
        {"abcdefghijk写真.jpg", "abcdefghijk "},  // 写 would straddle the twelfth cell
        {"😀 party.JPG", "😀 party.JPG"},
        {"Cafe\u0301.txt", "Café.txt    "},  // stored decomposed
    };
    CatalogNode* dir = addVolume("DISK1");
    for (const Case& c : cases) {
        EntryList list;
        list.items.assign(1, addEntry(dir, c.name));
        currentAttr = windowAttr;
        writeAt(3, 1, windowAttr, "│                     │");
        drawListLine(list, 1, 1, 1);
        std::string expected = std::string("│    1. ") + c.shown + "  │";
        EXPECT_TRUE(rowText(3).starts_with(expected)) << rowText(3) << " for " << c.name;
        EXPECT_EQ(screenGrid[cellIndex(3, 23)].ch, U'│') << c.name << ": the frame is whole";
    }
}

// A shorter count after a longer one leaves no digit of the longer behind.
TEST_F(ListBoxTest, TheEntriesCountNeverKeepsDigitsOfALongerOne) {
    CatalogNode* dir = addVolume("DISK1");
    EntryList many, two;
    many.items.assign(12345678, addEntry(dir, "A"));
    two.items.assign(2, many.items[0]);
    drawListPage(many, 1, 1, 1);
    EXPECT_EQ(rowText(1).substr(0, 30), padRight("     Entries: 12345678", 30));
    drawListPage(two, 1, 1, 1);
    EXPECT_EQ(rowText(1).substr(0, 30), padRight("     Entries: 2", 30));
}

TEST_F(ListBoxTest, ThirteenEntriesPageAndClamp) {
    addNumberedFiles(13);
    struct Case {
        std::vector<Key> keys;
        int bar;
    } cases[] = {
        {{Down, Down, Down, Down, Down, Down, Down, Down, Down, Down, Down, Down}, 13},
        {{Down, Down, Down, Down, PgDn}, 13},
        {{End, PgUp}, 1},
        {{Up}, 1},
        {{End, Home}, 1},
        {{PgDn, PgDn, Down}, 13},
    };
    for (const Case& c : cases) {
        resetBrowserState();
        clearGrid();
        for (const Key& k : c.keys) press(k);
        ASSERT_TRUE(runUntilIdle(viewCatalog));
        std::string expected = (c.bar == 13 ? "   13. F13.TXT      " : "    1. F01.TXT      ");
        EXPECT_EQ(textAt(3, 2, 20), expected) << c.keys.size();
        EXPECT_EQ(attrAt(3, 2), selectAttr);
        if (c.bar == 13) { EXPECT_EQ(textAt(4, 1, 23), "│                     │"); }
    }
}

TEST_F(ListBoxTest, APageCutShortByTypeAheadIsDrawnAgainAtTheNextPlacement) {
    addNumberedFiles(24);
    // A burst of keys, as a terminal delivers held-down arrows: every page
    // drawing gives way after its first row, and the last Up stays on page 1.
    queueExtendedKey(scanEnd);
    for (int i = 0; i < 13; ++i) queueExtendedKey(scanUp);
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    for (int i = 1; i <= 12; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%5d. F%02d.TXT      ", i, i);
        EXPECT_EQ(textAt(2 + i, 2, 20), line) << screenDump();
    }
    EXPECT_EQ(attrAt(13, 2), selectAttr);  // entry 11
}

TEST_F(ListBoxTest, TheBarSkipsErasedNames) {
    CatalogNode* dir = addVolume("DISK1");
    for (const char* name : {"B", "E"}) addEntry(dir, name);
    for (int i = 0; i < 4; ++i) addErasedEntry(dir);
    // The tree keeps insertion order by name, so set it explicitly in the list.
    EntryList list;
    for (CatalogNode* e = dir->firstChild; e; e = e->next) list.items.push_back(e);
    ASSERT_EQ(namesOf(list), (std::vector<std::string>{"B", "E", "»DELETED«", "»DELETED«", "»DELETED«", "»DELETED«"}));
    std::swap(list.items[0], list.items[2]);  // »DELETED«, E, B, ...
    std::swap(list.items[1], list.items[5]);  // »DELETED«, »DELETED«, B, »DELETED«, »DELETED«, E
    int cursor = 0;
    placeListCursor(list, 1, 1, cursor);
    EXPECT_EQ(cursor, 3);  // B
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        stepListCursor(list, 1, 1, ListStep::down, cursor);
        placeListCursor(list, 1, 1, cursor);
        seen.push_back(cursor);
    }
    EXPECT_EQ(seen, (std::vector<int>{6, 6, 6}));      // over the erased run to E, then clamped
    stepListCursor(list, 1, 1, ListStep::up, cursor);  // Up from E skips the erased run back to B
    EXPECT_EQ(cursor, 3);
    stepListCursor(list, 1, 1, ListStep::up, cursor);  // Up from B: nothing above that is not erased
    placeListCursor(list, 1, 1, cursor);
    EXPECT_EQ(cursor, 3);
    struct Case {
        Key key;
        int cursor;
    } cases[] = {{End, 6}, {Home, 3}, {PgDn, 6}, {PgUp, 3}};
    for (const Case& c : cases) {
        press(c.key, Esc);
        EXPECT_EQ(pickFromList(list, 1, 1, cursor), 27);
        EXPECT_EQ(cursor, c.cursor);
        EXPECT_EQ(attrAt(2 + c.cursor, 2), windowAttr);
    }
    // PgUp onto an erased entry goes on up past it, not back down to it.
    CatalogNode* many = addVolume("DISK2");
    EntryList page;
    for (int i = 1; i <= 20; ++i) page.items.push_back(addEntry(many, "P" + std::to_string(100 + i)));
    markErased(page.entry(5));
    markErased(page.entry(6));
    cursor = 18;
    press(PgUp, Esc);
    EXPECT_EQ(pickFromList(page, 1, 1, cursor), 27);
    EXPECT_EQ(cursor, 4);
    // Every entry erased: no bar, no current entry.
    EntryList erased;
    erased.items = {list.items[0], list.items[1]};
    cursor = 1;
    placeListCursor(erased, 1, 1, cursor);
    EXPECT_EQ(cursor, 0);
}

TEST_F(ListBoxTest, ErasedEntriesAreNeverUnderTheBar) {
    CatalogNode* dir = addVolume("DISK1");
    addErasedEntry(dir);
    addErasedEntry(dir);
    press(Down, End, Home);
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(textAt(3, 2, 20), "    1. »DELETED«    ");
    for (int row = 3; row <= 14; ++row) EXPECT_EQ(attrAt(row, 2), windowAttr) << row;
    // With no current entry, C and the copy and paste keys do nothing.
    commentBuffer = "text";
    press(Right, "c", Esc);
    EXPECT_FALSE(runUntilIdle(viewCatalog));
    EXPECT_FALSE(catalogChanged);
    for (CatalogNode* e = dir->firstChild; e; e = e->next) EXPECT_EQ(e->comment, nullptr);
}

TEST_F(ListBoxTest, KeysAreUpperCasedAndExtendedKeysComeBackAbove128) {
    addNumberedFiles(3);
    EntryList list = allEntriesList(countAllEntries());
    struct Case {
        Key key;
        int result;
    } cases[] = {{ch('c'), 'C'},
                 {Left, extendedKeyCode(scanLeft)},
                 {Right, extendedKeyCode(scanRight)},
                 {F9, extendedKeyCode(scanF9)},
                 {F10, extendedKeyCode(scanF10)},
                 {ch(203), 203},
                 {ch('H'), 'H'},
                 {Enter, 13}};
    for (const Case& c : cases) {
        int cursor = 2;
        press(c.key);
        EXPECT_EQ(pickFromList(list, 1, 1, cursor), c.result);
        EXPECT_EQ(cursor, 2);
        EXPECT_EQ(attrAt(4, 2), windowAttr);  // no bar while the command runs
    }
}

TEST_F(ListBoxTest, ListsAreChargedToTheBudget) {
    CatalogNode* dir = addNumberedFiles(5);
    CatalogNode* second = addVolume("DISK2");
    addEntry(second, "Z");
    addEntry(dir->parent->firstChild, "X");  // same directory
    int64_t before = memoryInUse;
    EXPECT_EQ(countAllEntries(), 7);
    {
        EntryList all = allEntriesList(7);
        EXPECT_EQ(memoryInUse - before, 4 * 7 + 2);
        EXPECT_EQ(namesOf(all),
                  (std::vector<std::string>{"F01.TXT", "F02.TXT", "F03.TXT", "F04.TXT", "F05.TXT", "X", "Z"}));
        EntryList volumes = childList(catalogRoot, countChildren(catalogRoot));
        EXPECT_EQ(namesOf(volumes), (std::vector<std::string>{"DISK1:", "DISK2:"}));
        EXPECT_EQ(memoryInUse - before, 4 * 7 + 2 + 4 * 2 + 2);
        // A list moved on keeps one charge; one replaced gives its own back.
        EntryList moved = std::move(all);
        EXPECT_EQ(memoryInUse - before, 4 * 7 + 2 + 4 * 2 + 2);
        moved = std::move(volumes);
        EXPECT_EQ(memoryInUse - before, 4 * 2 + 2);
    }
    EXPECT_EQ(memoryInUse, before);  // the lists gave their bytes back as they went
    EXPECT_EQ(countChildren(nullptr), 0);
}

// Enough directories that the list is made in pieces side by side: it is
// still every entry in tree order, and a shorter one its beginning.
TEST_F(ListBoxTest, ManyDirectoriesListEveryEntryInTreeOrder) {
    for (int v = 0; v < 3; ++v) {
        std::string label = "DISK" + std::to_string(v);
        CatalogNode* root = addVolume(label);
        for (int d = 0; d < 700; ++d) {
            CatalogNode* dir = d == 0 ? root : addDirectory(root, label + ":\\D" + std::to_string(d));
            for (int f = 0; f < (d * 7 + v) % 5; ++f) addEntry(dir, "F" + std::to_string(f));
        }
    }
    std::vector<CatalogNode*> walked;
    for (CatalogNode* volume = catalogRoot->firstChild; volume; volume = volume->next)
        for (CatalogNode* dir = volume->firstChild; dir; dir = dir->next)
            for (CatalogNode* entry = dir->firstChild; entry; entry = entry->next) walked.push_back(entry);
    ASSERT_EQ(countAllEntries(), int(walked.size()));
    for (size_t n : {walked.size(), walked.size() / 3, size_t(0)}) {
        EntryList list = allEntriesList(int(n));
        EXPECT_EQ(list.items, std::vector<CatalogNode*>(walked.begin(), walked.begin() + ptrdiff_t(n))) << n;
    }
}

TEST_F(ListBoxTest, ViewNeedsMoreThanFourBytesAnEntryPlusThree) {
    addNumberedFiles(10);
    // The list needs more than 4 * 10 + 3 = 43 free bytes.
    memoryBudget = memoryInUse + 43;
    EXPECT_FALSE(runUntilIdle(viewCatalog));  // returns at once, asking nothing
    EXPECT_EQ(rowText(1), std::string(80, ' '));
    memoryBudget = memoryInUse + 44;
    press(Esc);
    EXPECT_FALSE(runUntilIdle(viewCatalog));
    EXPECT_EQ(textAt(23, 30, 20), "...deleting files...");
    EXPECT_EQ(memoryInUse + 44, memoryBudget);  // the list was given back
}

TEST_F(ListBoxTest, NestedListWithoutRoomShowsTheMessageAndKeepsTheKey) {
    addNumberedFiles(2);
    addVolume("DISK2");
    // Room for the top list; the volume list of 2 needs more than 11 bytes.
    memoryBudget = memoryInUse + (4 * 2 + 2) + (4 * 2 + 3);
    press("V");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_NE(rowText(23).find("TOO LITTLE MEMORY FOR THIS OPERATION"), std::string::npos);
    // The key that dismissed the message is the next command: I shows the box.
    resetBrowserState();
    clearGrid();
    memoryBudget = memoryInUse + (4 * 2 + 2) + (4 * 2 + 3);  // the stopped run kept its list
    press("V", "I");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(textAt(3, 31, 1), "┌");
    EXPECT_EQ(textAt(2, 1, 1), "┌");  // still level 1
    EXPECT_EQ(textAt(3, 2, 1), " ");
    EXPECT_EQ(textAt(3, 2, 20), "    1. F01.TXT      ");
}

TEST_F(ListBoxTest, EmptyCatalog) {
    press("C", "D", "E", Right, Esc);
    EXPECT_FALSE(runUntilIdle(viewCatalog));
    EXPECT_FALSE(catalogChanged);
    press(End);
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(rowText(1).substr(0, 19), "     Entries: 0    ");
    for (int row = 3; row <= 14; ++row) EXPECT_EQ(textAt(row, 1, 23), "│                     │");
}

// An empty level has no bar to come back to; it is drawn again in full all
// the same when the level it opened closes.
TEST_F(ListBoxTest, AnEmptyLevelIsDrawnAgainAfterItsVolumeList) {
    addVolume("DISK1");
    press("V", Esc);
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(rowText(1).substr(0, 19), "     Entries: 0    ");
    EXPECT_EQ(textAt(2, 1, 23), "┌─────────────────────┐");
    for (int row = 3; row <= 14; ++row) EXPECT_EQ(textAt(row, 1, 23), "│                     │") << screenDump();
    EXPECT_EQ(textAt(15, 1, 23), "└─────────────────────┘");
}

// Every control character and every extended key on each kind of empty
// list: the top list of an empty catalog, its volume list, an empty
// directory's level and the Delete-volumes list.
TEST_F(ListBoxTest, NoKeyActsOnAnEmptyList) {
    std::vector<Key> keys;
    for (int c = 1; c < 32; ++c)
        if (c != keyEsc) keys.push_back(ch(c));
    for (int scan = 1; scan < 256; ++scan) keys.push_back(Key{{0, scan}});
    enum Kind { topList, volumeList, emptyDirectory, deleteList };
    for (const Key& key : keys) {
        for (Kind kind : {topList, volumeList, emptyDirectory, deleteList}) {
            resetProgramState();
            if (kind == volumeList) press("V");
            if (kind == emptyDirectory) {
                CatalogNode* root = addVolume("DISK1");
                addSubdirectory(root, "NOTHING");
                addDirectory(root, "DISK1:\\NOTHING");
                press("D");
            }
            // F and the print and sort boxes wait for answers: Esc ends each.
            press(key, Esc, Esc, Esc, Esc, Esc, Esc);
            runUntilIdle(kind == deleteList ? deleteVolumes : viewCatalog);
            EXPECT_FALSE(catalogChanged) << kind << " " << key.codes.back();
        }
    }
}

// Ctrl+B at the last entry moves past the end; the command that follows
// acts on the last entry, not beyond the list.
TEST_F(ListBoxTest, CtrlBAtTheEndLeavesTheLastEntryCurrent) {
    addNumberedFiles(2);
    press(End, CtrlB, "C", "x", Enter, Esc, Esc);
    runUntilIdle(viewCatalog);
    ASSERT_NE(catalogRoot->firstChild->firstChild->firstChild->next->comment, nullptr);
    EXPECT_EQ(*catalogRoot->firstChild->firstChild->firstChild->next->comment, "x");
}

TEST_F(ListBoxTest, DisplayDirOpensDirectoriesArchivesAndVolumes) {
    CatalogNode* root = addVolume("DISK1", 123456);
    addSubdirectory(root, "UTIL");
    addEntry(root, "TOOLS.arc");
    addEntry(root, "EMPTY.ARC");
    addEntry(root, "PLAIN.TXT");
    CatalogNode* util = addDirectory(root, "DISK1:\\UTIL");
    addEntry(util, "GREP.COM");
    addEntry(util, "SORT.EXE");
    CatalogNode* arc = addDirectory(root, "DISK1:\\TOOLS.arc");
    addEntry(arc, "MEMBER.TXT");
    struct Case {
        std::vector<Key> keys;
        int level;
        std::string firstLine;
        std::string entries;
    } cases[] = {
        {{}, 1, "    1. MEMBER.TXT    ", "7"},
        {{ch('V')}, 2, "    1. DISK1:        ", "1"},
        {{ch('V'), ch('D')}, 3, "    1. EMPTY.ARC     ", "4"},
        {{ch('V'), ch('D'), Down, Down, ch('D')}, 4, "    1. MEMBER.TXT    ", "1"},
        {{ch('V'), ch('D'), Down, Down, Down, ch('D')}, 4, "    1. GREP.COM      ", "2"},
        {{ch('V'), ch('D'), Down, ch('D')}, 3, "    1. EMPTY.ARC     ", "4"},  // a plain file
    };
    for (const Case& c : cases) {
        resetBrowserState();
        clearGrid();
        for (const Key& k : c.keys) press(k);
        ASSERT_TRUE(runUntilIdle(viewCatalog));
        int l = c.level;
        EXPECT_EQ(textAt(l + 1, l, 23), "┌─────────────────────┐") << l;
        EXPECT_EQ(textAt(l + 2, l + 1, 21), c.firstLine) << screenDump();
        EXPECT_EQ(rowText(1).substr(0, 15), "     Entries: " + c.entries);
    }
    // An archive whose contents were not read.
    resetBrowserState();
    press("V", "D", "D");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_NE(rowText(23).find("I DON'T SEE ANY FILES HERE ..."), std::string::npos) << screenDump();
}

TEST_F(ListBoxTest, ALongArchiveNameOpensItsArchive) {
    CatalogNode* root = addVolume("DISK1");
    std::string name = std::string(85, 'x') + ".arc";
    addEntry(root, name);
    addEntry(addDirectory(root, "DISK1:\\" + name), "MEMBER.TXT");
    press(Down, "D");  // the archive node heads the volume's list, so its member comes first
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(textAt(3, 2, 23), "┌─────────────────────┐") << screenDump();
    EXPECT_EQ(textAt(4, 3, 20), "    1. MEMBER.TXT   ");
}

TEST_F(ListBoxTest, ADirectoryWhoseNameHoldsAColonOpens) {
    CatalogNode* root = addVolume("DISK1");
    addSubdirectory(root, "2024-01-01 10:00");
    addEntry(addDirectory(root, "DISK1:\\2024-01-01 10:00"), "PHOTO.JPG");
    press(Down, "D");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(textAt(4, 3, 20), "    1. PHOTO.JPG    ") << screenDump();
}

TEST_F(ListBoxTest, AnEmptySubdirectoryOpensAnEmptyLevel) {
    CatalogNode* root = addVolume("DISK1");
    addSubdirectory(root, "NOTHING");
    addDirectory(root, "DISK1:\\NOTHING");
    press("D");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(rowText(1).substr(0, 19), "     Entries: 0    ");
    EXPECT_EQ(textAt(3, 2, 23), "┌─────────────────────┐");
}

TEST_F(ListBoxTest, EscClosesALevelAndTheLevelBelowComesBack) {
    addNumberedFiles(3);
    press(Down, Down, "V", Esc);
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(textAt(3, 1, 23), "│    1. F01.TXT       │");
    EXPECT_EQ(textAt(5, 2, 20), "    3. F03.TXT      ");
    EXPECT_EQ(attrAt(5, 2), selectAttr);
    EXPECT_EQ(textAt(16, 1, 24), std::string(24, ' '));  // the nested box and the row below it
    EXPECT_EQ(textAt(3, 2, 22), "    1. F01.TXT       │");
}

TEST_F(ListBoxTest, SevenLevelsAtMost) {
    addNumberedFiles(1);
    // Each V opens the volume list one level deeper; at level 7 V and D do nothing.
    press("V", "V", "V", "V", "V", "V", "V", "D");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(textAt(8, 7, 23), "┌─────────────────────┐");  // level 7 at column 7, row 7
    EXPECT_EQ(textAt(9, 7, 23), "│    1. DISK1:        │");
    EXPECT_EQ(textAt(10, 7, 23), "│                     │");
    EXPECT_EQ(attrAt(9, 8), selectAttr);

    resetBrowserState();
    clearGrid();
    press("V", "V", "V", "V", "V", "V", Esc);
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(textAt(7, 6, 24), "┌─────────────────────┐ ");  // level 6 again, level 7 cleared
    EXPECT_EQ(textAt(20, 6, 24), "└─────────────────────┘ ");
    EXPECT_EQ(textAt(21, 6, 25), std::string(25, ' '));
    EXPECT_EQ(textAt(8, 7, 21), "    1. DISK1:        ");
    EXPECT_EQ(attrAt(8, 7), selectAttr);
}

}  // namespace

TEST_F(ListBoxTest, DisplayDirOpensEveryRecognisedArchive) {
    const struct {
        const char* name;
        bool opens;
    } cases[] = {
        {"pack.zip", true}, {"BOOK.EPUB", true}, {"a.7z", true},      {"src.tar.gz", true}, {"s.tgz", true},
        {"disc.iso", true}, {"x.lzh", true},     {"notes.gz", false}, {"zip", false},       {"x.tar.gz.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        newCatalog();
        CatalogNode* root = addVolume("DISK1");
        addEntry(root, c.name);
        addEntry(addDirectory(root, std::string("DISK1:\\") + c.name), "dir\\member.txt");
        resetBrowserState();
        clearGrid();
        press(Down, "D");
        ASSERT_TRUE(runUntilIdle(viewCatalog));
        EXPECT_EQ(textAt(4, 3, 21) == "    1. dir\\member.t  ", c.opens) << screenDump();
    }
}
