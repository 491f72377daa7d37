// Find and Next-find by name, comment and free space.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "browser/search.h"
#include "browser_test_support.h"

namespace {

constexpr int selectAttr = 0x74;

class SearchTest : public BrowserTest {
protected:
    // Entries 1-10, where 3 and 9 end in .DOC.
    void tenEntries() {
        CatalogNode* dir = addVolume("DISK1");
        const char* names[] = {"A.TXT", "B.EXE", "C.doc", "D.BAT",      "E.COM",
                               "F.TXT", "G.EXE", "H.BAT", "README.DOC", "Z"};
        for (const char* name : names) addEntry(dir, name);
    }
    static int barRow() {
        for (int row = 3; row <= 14; ++row)
            if (attrAt(row, 2) == selectAttr) return row - 2;
        return 0;
    }
};

TEST_F(SearchTest, FindAndNextFindOfAPattern) {
    tenEntries();
    press("F", "x", "F", "*.doc", Enter);
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(barRow(), 3);
    EXPECT_EQ(searchText, "*.DOC");

    resetBrowserState();
    press("F", "F", "*.doc", Enter, "n");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(barRow(), 9);

    resetBrowserState();
    press("F", "F", "*.doc", Enter, "N", "N");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(rowText(23).substr(0, 17), "*.DOC not found. ");
    EXPECT_EQ(textAt(24, 54, 23), "press <ESC> to continue");

    resetBrowserState();
    press("F", "F", "*.doc", Enter, "N", "N", "x", Esc);  // only Esc leaves the message
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(barRow(), 9);
    EXPECT_EQ(rowText(23).substr(0, 8), "  Info  ");
}

// A long list out of memory order is searched past its first few thousand
// places through the tree: the same place as entry by entry, whatever
// matches before the start or outside the list.
TEST_F(SearchTest, LongShuffledListsFindThePlaceAnEntryByEntrySearchFinds) {
    CatalogNode* dir = addVolume("DISK1");
    std::vector<CatalogNode*> entries;
    for (int i = 0; i < 12000; ++i) entries.push_back(addEntry(dir, "F" + std::to_string(i) + ".TXT"));
    CatalogNode* late = addEntry(dir, "LATE.DOC");
    CatalogNode* early = addEntry(dir, "EARLY.DOC");
    setComment(late, "Invoices of May");
    addEntry(addVolume("DISK2"), "OUTSIDE.DOC");  // matches, not in the list
    std::mt19937 random(8);
    std::shuffle(entries.begin(), entries.end(), random);
    entries.insert(entries.begin() + 9000, late);
    entries.insert(entries.begin() + 100, early);
    EntryList list;
    list.items = entries;
    struct Case {
        int kind;
        std::string text;
        int start, found;
    } cases[] = {
        {searchNames, "*.DOC", 0, 101},
        {searchNames, "*.DOC", 101, 9002},
        {searchComments, "INVOICES", 0, 9002},
        {searchNames, list.entry(11000)->name, 5000, 11000},  // by the walk past the first places
        {searchNames, "*.XYZ", 0, -1},
        {searchComments, "NOWHERE", 4000, -1},
    };
    for (const Case& c : cases) {
        int expected = c.found;
        searchText = c.text;
        int got = 0;
        // Not found: the message waits for a key until the keys run out.
        EXPECT_EQ(runUntilIdle([&] { got = searchFrom(list, c.start, c.kind); }), expected < 0) << c.text;
        if (expected > 0) {
            EXPECT_EQ(got, expected) << c.text << " " << c.start;
        } else {
            EXPECT_EQ(rowText(23).substr(0, c.text.size() + 11), c.text + " not found.");
        }
    }
}

TEST_F(SearchTest, KindsOfSearch) {
    CatalogNode* dir = addVolume("DISK1");
    addEntry(dir, "AAA");
    CatalogNode* commented = addEntry(dir, "BBB");
    setComment(commented, "Invoices of May");
    addEntry(dir, "README.DOC");
    CatalogNode* sub = addSubdirectory(dir, "SUB");
    (void)sub;
    setComment(addEntry(dir, "e\u0301te\u0301.jpg"), "photos de cafe\u0301");  // decomposed, as a Mac writes
    addEntry(dir, "ünïcødé.txt");
    struct Case {
        std::string kind, text;
        int bar;
    } cases[] = {
        {"F", "read", 3},  // a pattern without wildcards finds names that begin with it
        {"F", "a?a", 1},  {"f", "readme.doc", 3}, {"C", "invoice", 2},
        {"c", "MAY", 2},  {"S", "-2", 4},  // only subdirectory entries have a size below -1... above -2
        {"F", "ÜNÏ", 6},  {"F", "été", 5},        {"C", "DE CAFÉ", 5},
    };
    for (const Case& c : cases) {
        resetBrowserState();
        clearGrid();
        press("F", c.kind, c.text, Enter);
        ASSERT_TRUE(runUntilIdle(viewCatalog));
        EXPECT_EQ(barRow(), c.bar) << c.kind << " " << c.text;
    }
}

TEST_F(SearchTest, NothingFoundPutsTheBarOnTheFirstEntry) {
    CatalogNode* dir = addVolume("DISK1");
    addErasedEntry(dir);
    addErasedEntry(dir);
    addEntry(dir, "A");
    addEntry(dir, "B");  // in the tree: A B »DELETED« »DELETED«
    EntryList list = allEntriesList(countAllEntries());
    std::swap(list.items[0], list.items[2]);
    std::swap(list.items[1], list.items[3]);  // »DELETED« »DELETED« A B
    press("C", "nothing", Enter, "q", Esc);
    int cursor = 4;
    cursor = findDialog(list, cursor);
    EXPECT_EQ(cursor, 0);
    EXPECT_EQ(rowText(23).substr(0, 19), "NOTHING not found. ");
    placeListCursor(list, 1, 1, cursor);
    EXPECT_EQ(cursor, 3);
    // A wildcard match on an erased entry puts the bar on the next one.
    press("F", "»*", Enter);
    cursor = findDialog(list, 4);
    EXPECT_EQ(cursor, 1);
    placeListCursor(list, 1, 1, cursor);
    EXPECT_EQ(cursor, 3);
    // Next-find at the last match keeps the cursor.
    press(Esc);
    EXPECT_EQ(searchFrom(list, 2, lastSearchKind), 2);
}

TEST_F(SearchTest, SizeSearchInTheVolumeList) {
    for (auto [label, free] : {std::pair{"A", 100000.0}, {"B", 360000.0}, {"C", 720000.0}, {"D", 1200000.0}})
        addEntry(addVolume(label, free), "FILE");
    press("V", "F", "S", "360000", Enter);
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(textAt(6, 3, 20), "    3. C:           ");
    EXPECT_EQ(attrAt(6, 3), selectAttr);

    resetBrowserState();
    press("V", "F", "S", "  +1.2e6", Enter);
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(rowText(23).substr(0, 60), "Entry with greater than  1200000 bytes free  not found.     ");
    resetBrowserState();
    press("V", "F", "S", "1200000", Enter, Esc, "N");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(rowText(23).substr(0, 60), "Entry with greater than  1200000 bytes free  not found.     ");
    EXPECT_EQ(freeSpaceText, " 1200000");
    resetBrowserState();
    press("V", "F", "S", "360000", Enter, "N", "N", "N");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(rowText(23).substr(0, 57), "Entry with greater than   360000 bytes free  not found.  ");
}

TEST_F(SearchTest, InvalidFreeSpaceEntry) {
    addNumberedFiles(5);
    for (const std::string typed : {"12K", ""}) {
        resetBrowserState();
        clearGrid();
        press(Down, Down, "F", "S", typed, Enter);
        ASSERT_TRUE(runUntilIdle(viewCatalog));
        EXPECT_EQ(rowText(23).substr(0, 25), "Invalid free space entry ");
        EXPECT_EQ(textAt(24, 55, 23), "press <ESC> to continue");
        EXPECT_EQ(freeSpaceWanted, 0);
    }
    resetBrowserState();
    press(Down, Down, "F", "S", "12K", Enter, "x", Esc, Down, "N");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(barRow(), 2);  // Find went to the first entry; Next-find did nothing
    EXPECT_EQ(lastSearchKind, 27);
}

TEST_F(SearchTest, StatusLineWhileSearching) {
    addNumberedFiles(3);
    EntryList list = allEntriesList(3);
    searchText = "F02";
    EXPECT_EQ(searchFrom(list, 0, 'F'), 2);
    EXPECT_EQ(rowText(23).substr(0, 29), "searching filenames for: F02 ");
    searchText = "";
    freeSpaceText = "-2";
    freeSpaceWanted = -2;
    press(Esc);
    EXPECT_EQ(searchFrom(list, 0, 'S'), 0);
    EXPECT_EQ(searchText, "Entry with greater than       -2 bytes free ");
}

// A member stored with its path is found by its own name; a file whose
// name holds a backslash is not an archive member and keeps its whole name.
TEST_F(SearchTest, FindTakesAnArchiveMembersOwnName) {
    CatalogNode* root = addVolume("DISK1");
    addEntry(root, "PICS.ZIP");
    addEntry(root, "old\\IMG_9.TXT");
    CatalogNode* member = addEntry(addDirectory(root, "DISK1:\\PICS.ZIP"), "pics\\IMG_0002.JPG");
    EntryList list = allEntriesList(3);
    int at = 0;
    for (int i = 1; i <= list.count(); ++i)
        if (list.entry(i) == member) at = i;
    searchText = "IMG_";
    EXPECT_EQ(searchFrom(list, 0, 'F'), at);
    searchText = "IMG_9";
    press(Esc);
    EXPECT_EQ(searchFrom(list, 0, 'F'), 0);
}

TEST_F(SearchTest, NextFindBeforeAnySearchDoesNothing) {
    addNumberedFiles(3);
    press(Down, "N");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(barRow(), 2);
    EXPECT_EQ(rowText(23).substr(0, 8), "  Info  ");
}

}  // namespace
