// The main menu, the exit box and the last screen.
#include "harness.h"

#include <filesystem>

#include "base/text.h"
#include "catalog/catalog_tree.h"
#include "screen/console.h"
#include "screen/grid.h"
#include "shell/main_menu.h"
#include "shell/program.h"

namespace {

class MainMenuTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        recordScreensAtWaits();
    }
};

const char* const exitBox[] = {
    "┌───────────────────────┐", "│      EXIT TO DOS      │", "│                       │",
    "│    Confirm: (Y/N)?    │", "└───────────────────────┘",
};

bool showsExitBox(const ScreenSnapshot& shot) { return shot.rowText(11).find("EXIT TO DOS") != std::string::npos; }

TEST_F(MainMenuTest, MenuScreen) {
    for (int row = 1; row <= 24; ++row) writeAt(row, 1, 0x4E, std::string(80, '#'));
    drawMainMenu();
    for (int row = 1; row <= 22; ++row) {
        if (row == 2) continue;
        EXPECT_EQ(rowText(row), std::string(80, ' ')) << row;
        EXPECT_EQ(attrAt(row, 1) & 0x70, 0) << row;
    }
    EXPECT_EQ(textAt(2, 1, 59), std::string(59, ' '));
    EXPECT_EQ(textAt(2, 60, 10), "Mem Free: ");
    EXPECT_EQ(attrAt(2, 60), 0x0F);
    EXPECT_EQ(rowText(23), padRight("  View  Update  Delete-volumes  Set-defaults", 80));
    EXPECT_EQ(rowText(24), padRight("  Read  Write", 64) + padRight("<ESC> to quit", 16));

    auto highlighted = [](int row, std::initializer_list<int> columns) {
        for (int column = 1; column <= 80; ++column) {
            bool high = std::find(columns.begin(), columns.end(), column) != columns.end();
            EXPECT_EQ(attrAt(row, column), high ? 0x3E : 0x3A) << "row " << row << " column " << column;
        }
    };
    highlighted(23, {3, 9, 17, 33});
    highlighted(24, {3, 9, 65, 66, 67, 68, 69});
}

TEST_F(MainMenuTest, KeysThatNameNoCommandOnlyRedrawTheMenu) {
    // An extended key is two presses: 0, then its scan code as a character
    // (Down is "P", which names nothing).
    press("x", Down, "7");
    for (int pass = 0; pass < 4; ++pass) EXPECT_FALSE(mainMenuPass());
    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_EQ(queuedKeyCount(), 0);
    EXPECT_EQ(screensAtWaits.size(), 3u);
    for (const ScreenSnapshot& shot : screensAtWaits) EXPECT_EQ(shot.rowText(23).substr(0, 6), "  View");
}

TEST_F(MainMenuTest, CommandsAreReadInEitherCase) {
    for (const char* key : {"w", "W"}) {
        SCOPED_TRACE(key);
        std::remove("CATALOG.CAT");
        press(key, Enter);
        EXPECT_FALSE(mainMenuPass());
        EXPECT_EQ(scriptedKeysLeft(), 0);
        EXPECT_TRUE(std::filesystem::exists("CATALOG.CAT"));
    }
}

TEST_F(MainMenuTest, ExitBoxAnswersOnlyYesOrNo) {
    press(Esc, Esc, "q", Enter, "y");
    EXPECT_TRUE(mainMenuPass());
    EXPECT_EQ(scriptedKeysLeft(), 0);
    ASSERT_EQ(screensAtWaits.size(), 5u);
    const ScreenSnapshot& box = screensAtWaits[1];
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(textMid(box.rowText(10 + i), 26, 25), exitBox[i]);
        for (int column = 27; column <= 51; ++column) {
            bool title = i == 1 && column >= 34 && column <= 44;
            EXPECT_EQ(box.attrAt(10 + i, column), title ? 0x9A : 0x1A) << 10 + i << "," << column;
        }
    }
    EXPECT_EQ(box.rowText(23), std::string(80, ' '));
    EXPECT_EQ(box.rowText(24), std::string(80, ' '));
    EXPECT_EQ(box.attrAt(23, 1), 0x3A);
    EXPECT_EQ(box.attrAt(24, 80), 0x3A);
    // Afterwards the box area, out to the right edge, is screen background.
    for (int row = 10; row <= 14; ++row) {
        EXPECT_EQ(textAt(row, 27, 54), std::string(54, ' '));
        EXPECT_EQ(attrAt(row, 80) & 0x70, 0);
    }
}

TEST_F(MainMenuTest, NoInTheExitBoxReturnsToTheMenu) {
    press(Esc, "n", Esc, "Y");
    runMainMenu();
    EXPECT_EQ(scriptedKeysLeft(), 0);
    ASSERT_EQ(screensAtWaits.size(), 4u);
    EXPECT_TRUE(showsExitBox(screensAtWaits[1]));
    const ScreenSnapshot& again = screensAtWaits[2];
    EXPECT_FALSE(showsExitBox(again));
    EXPECT_EQ(again.rowText(23).substr(0, 14), "  View  Update");
    EXPECT_EQ(again.rowText(24).substr(64, 13), "<ESC> to quit");
    EXPECT_TRUE(showsExitBox(screensAtWaits[3]));
}

TEST_F(MainMenuTest, ChangedCatalogAsksBeforeTheExitBox) {
    catalogChanged = true;
    press(Esc, Esc);
    EXPECT_FALSE(mainMenuPass());
    ASSERT_EQ(screensAtWaits.size(), 2u);
    EXPECT_NE(screensAtWaits[1].rowText(10).find("Changes have been made"), std::string::npos);
    EXPECT_FALSE(showsExitBox(screensAtWaits[1]));

    screensAtWaits.clear();
    press(Esc, "n", "y");
    EXPECT_TRUE(mainMenuPass());
    ASSERT_EQ(screensAtWaits.size(), 3u);
    EXPECT_TRUE(showsExitBox(screensAtWaits[2]));
}

TEST_F(MainMenuTest, LastScreenIsBlankLightGreyWithTheCursorShown) {
    drawMainMenu();
    writeAt(25, 1, 0x4E, "row 25");
    shutdownScreen();
    std::string lightGrey;
    for (int column = 1; column <= 80; ++column) lightGrey += "07";
    for (int row = 1; row <= 24; ++row) {
        EXPECT_EQ(rowText(row), std::string(80, ' ')) << row;
        EXPECT_EQ(rowAttrs(row), lightGrey) << row;
    }
    EXPECT_EQ(textAt(25, 1, 6), "row 25");
    EXPECT_TRUE(cursorShown);
    EXPECT_EQ(currentAttr, 7);
}

}  // namespace
