// The wide browser on the grid: its lines and details line at 80 x 25 and
// 200 x 60, the commands on it, resizes, and the way back to the list boxes.
#include <optional>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/text.h"
#include "browser/info_box.h"
#include "browser/wide_list.h"
#include "browser_test_support.h"
#include "devices/terminal.h"
#include "screen/console.h"
#include "screen/display.h"
#include "screen/grid.h"

namespace {

constexpr int windowAttr = 0x1A, selectAttr = 0x74;

// The screen at every wait for a key; once the script has run out the
// terminal may take another size.
std::vector<GridSnapshot> seen;
KeySource scripted = nullptr;
std::optional<TerminalSize> resizeAtEnd;
void recordingSource(bool wait) {
    if (!wait) return scripted(wait);
    seen.push_back(snapshotGrid());
    if (resizeAtEnd && scriptedKeysLeft() == 0) {
        sizeWithoutTerminal = *resizeAtEnd;
        resizeAtEnd.reset();
        ++terminalResizes;
        return;
    }
    scripted(wait);
}

class WideListTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        seen.clear();
        resizeAtEnd.reset();
        sizeWithoutTerminal = TerminalSize{25, 80};
        scripted = keySource;
        keySource = recordingSource;
        photos = addVolume("PHOTOS", 123456789);
        addEntry(photos, "IMG_0001.JPG", 2500000, 0x5998);
        sub = addSubdirectory(photos, "2019");
        CatalogNode* inside = addDirectory(photos, "PHOTOS:\\2019");
        addEntry(inside, "sunset_at_the_beach_with_a_very_long_name_indeed_2024.jpg", 1800000, 0x5998);
        addEntry(inside, "夏の写真.jpg", 1234, 0x5998);
    }
    void TearDown() override {
        sizeWithoutTerminal = TerminalSize{};
        BrowserTest::TearDown();
    }
    // View until the keys run out; the grid as it was at that last wait.
    static void viewUntilIdle() {
        EXPECT_TRUE(runUntilIdle(viewCatalog));
        ASSERT_FALSE(seen.empty());
        restoreGrid(seen.back());
    }
    static int rowWith(const std::string& text) {
        for (int r = 1; r <= gridRows; ++r)
            if (rowText(r).find(text) != std::string::npos) return r;
        return 0;
    }
    CatalogNode* photos = nullptr;
    CatalogNode* sub = nullptr;
};

TEST_F(WideListTest, ZShowsTheWideListAt80x25WithTheBarsEntryInFull) {
    press("z");
    viewUntilIdle();
    ASSERT_EQ(gridCols, 80);
    EXPECT_EQ(rowText(1).substr(0, 20), "     Entries: 4     ");
    EXPECT_EQ(rowText(3), padRight("        Name                           Size Date             Volume Path", 80));
    // The long name takes the room the path leaves it; wide characters two
    // cells each; a directory's size is <DIR>.
    EXPECT_EQ(rowText(4), padRight("     1. sunset_at_the_beach_with_a_v   1.7M 2024-12-24       PHOTOS \\2019", 80));
    EXPECT_EQ(rowText(5), padRight("     2. 夏の写真.jpg                   1.2K 2024-12-24       PHOTOS \\2019", 76));
    EXPECT_EQ(rowText(6), padRight("     3. 2019                          <DIR> 1990-05-07       PHOTOS \\", 80));
    EXPECT_EQ(rowText(7), padRight("     4. IMG_0001.JPG                   2.4M 2024-12-24       PHOTOS \\", 80));
    EXPECT_EQ(attrAt(4, 2), selectAttr);
    EXPECT_EQ(attrAt(4, 80), selectAttr);
    EXPECT_EQ(attrAt(5, 2), windowAttr);
    EXPECT_EQ(rowText(8), std::string(80, ' '));
    // The details line: the whole name and the size in bytes.
    EXPECT_EQ(rowText(22), " sunset_at_the_beach_with_a_very_long_name_indeed_2024.jpg   1,800,000 bytes   2");
    EXPECT_EQ(rowText(23),
              padRight("  Info  Comments  Display-dir  Find  Print  Os-shell  Erase-entry  All  Z box", 80));
    EXPECT_EQ(textAt(24, 68, 13), "<ESC> to exit");
}

TEST_F(WideListTest, At200x60NamesShowWholeAndPagesHaveTheTerminalsRows) {
    sizeWithoutTerminal = TerminalSize{60, 200};
    CatalogNode* many = addVolume("MANY");
    for (int i = 1; i <= 120; ++i) addEntry(many, "file" + std::to_string(i) + ".txt", i);
    press("z", PgDn);
    viewUntilIdle();
    ASSERT_EQ(gridRows, 60);
    ASSERT_EQ(gridCols, 200);
    int pageRows = 60 - 7;
    // PgDn moved a whole page: entry 1 + 53 is the bar, on the page's first row.
    EXPECT_EQ(rowText(4).substr(0, 12), "    54. file");
    EXPECT_EQ(attrAt(4, 2), selectAttr);
    EXPECT_EQ(rowText(4 + pageRows - 1).substr(0, 12), "   106. file");
    EXPECT_EQ(rowText(4 + pageRows).substr(0, 5), " file");  // the details line
    EXPECT_EQ(textAt(59, 188, 13), "<ESC> to exit");

    seen.clear();
    press(End);  // the choice lasts: View opens wide again
    viewUntilIdle();
    int row = rowWith("sunset_at_the_beach_with_a_very_long_name_indeed_2024.jpg ");
    ASSERT_GT(row, 0) << screenDump();
    EXPECT_NE(rowText(row).find("PHOTOS \\2019"), std::string::npos);
}

TEST_F(WideListTest, AResizeLaysThePageOutAgain) {
    press("z", Down, Down);
    resizeAtEnd = TerminalSize{43, 132};
    viewUntilIdle();
    ASSERT_EQ(gridRows, 43);
    ASSERT_EQ(gridCols, 132);
    EXPECT_EQ(rowText(6).substr(0, 12), "     3. 2019");
    EXPECT_EQ(attrAt(6, 2), selectAttr);
    EXPECT_EQ(rowText(40), padRight(" 2019   directory   1990-05-07   PHOTOS:\\", 132));
    EXPECT_EQ(textAt(42, 120, 13), "<ESC> to exit");
}

// Z and Z again: the box screen exactly as if Z had never been pressed,
// the boxes of the levels below included.
TEST_F(WideListTest, BackToTheBoxesTheScreenIsAsIfZWasNeverPressed) {
    clearArea(1, 1, 80, 22, screenBackground);  // as the main menu leaves it
    press("I", "V", Down, "D", Down);
    viewUntilIdle();
    GridSnapshot plain = seen.back();
    resetBrowserState();
    clearGrid();
    clearArea(1, 1, 80, 22, screenBackground);
    seen.clear();
    press("I", "V", Down, "z", "D", "z", Down);
    viewUntilIdle();
    ASSERT_EQ(gridCols, 80);
    ASSERT_EQ(gridRows, 25);
    // Every character and its colours; a blank's foreground shows nothing.
    const std::vector<Cell>& want = plain.cells;
    const std::vector<Cell>& got = seen.back().cells;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].ch, want[i].ch) << "row " << i / 80 + 1 << " column " << i % 80 + 1;
        int mask = want[i].ch == U' ' ? 0xF0 : 0xFF;
        EXPECT_EQ(got[i].attr & mask, want[i].attr & mask) << "row " << i / 80 + 1 << " column " << i % 80 + 1;
    }
}

TEST_F(WideListTest, TheChoiceLastsTheSessionAndEveryLevelIsWide) {
    press("z", Esc);
    EXPECT_FALSE(runUntilIdle(viewCatalog));
    EXPECT_EQ(gridCols, 80);  // the main menu has the standard screen
    EXPECT_TRUE(wideBrowserChosen);
    sizeWithoutTerminal = TerminalSize{30, 100};
    seen.clear();
    press("V");
    viewUntilIdle();
    EXPECT_EQ(gridCols, 100);
    EXPECT_EQ(rowText(1).substr(0, 20), "     Entries: 1     ");
    EXPECT_EQ(rowText(4).substr(0, 40), "     1. PHOTOS:        118M             ");
    EXPECT_EQ(rowText(27), padRight(" PHOTOS:   123,456,789 bytes free   PHOTOS:", 100));
}

TEST_F(WideListTest, InfoSitsBelowTheListAndCommentsAreEditedThere) {
    press("z", "I", Down, Down, "C", "nice", Enter);
    viewUntilIdle();
    // The box at the bottom right, the list above it.
    EXPECT_EQ(textAt(11, 31, 10), "┌── 2019──");
    EXPECT_EQ(textAt(12, 31, 18), "│ Volume: PHOTOS  ");
    EXPECT_EQ(textAt(13, 31, 15), "│ Path  :      ");
    EXPECT_EQ(textAt(19, 35, 4), "nice");
    EXPECT_EQ(*sub->comment, "nice");
    EXPECT_EQ(rowText(6).substr(0, 12), "     3. 2019");
    EXPECT_EQ(attrAt(6, 2), selectAttr);
    EXPECT_EQ(rowText(10), std::string(80, ' '));  // below the shorter list, above the box
}

// Find puts the bar on entry 4; the sort keeps that index.
TEST_F(WideListTest, FindAndSortWorkAsInTheBox) {
    press("z", "F", "F", "IMG*", Enter, "S", "S", "D");
    viewUntilIdle();
    EXPECT_EQ(rowText(4).substr(0, 20), "     1. IMG_0001.JPG");  // the biggest first
    EXPECT_EQ(rowText(7).substr(0, 12), "     4. 2019");
    EXPECT_EQ(attrAt(7, 2), selectAttr);
    EXPECT_EQ(rowText(22).substr(0, 17), " 2019   directory");
    EXPECT_EQ(textAt(24, 68, 13), "<ESC> to exit");
}

}  // namespace
