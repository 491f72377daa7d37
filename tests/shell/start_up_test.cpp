// Start-up: defaults file, command-line catalog, title screen.
#include "harness.h"

#include "base/settings.h"
#include "base/text.h"
#include "catalog/catalog_tree.h"
#include "catalog/defaults_file.h"
#include "dialogs/read_disks_screen.h"
#include "screen/grid.h"
#include "shell/command_line.h"
#include "shell/program.h"

namespace {

class StartUpTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        recordScreensAtWaits();
    }
    // A defaults file with the title screen switched off (line 11 is 0).
    void writeDefaultsWithoutTitle(const std::string& defaultCatalog = "CATALOG.CAT") {
        settings.titleScreen = false;
        settings.defaultCatalog = defaultCatalog;
        EXPECT_TRUE(writeDefaults("NELOX.DEF").ok());
        resetSettings();
        std::string text = readFile("NELOX.DEF");
        int line = 1;
        size_t at = 0;
        while (line < 11) at = text.find("\r\n", at) + 2, ++line;
        ASSERT_EQ(text.substr(at, 3), "0\r\n");
    }
};

TEST_F(StartUpTest, TitleScreen) {
    press("x");
    initProgram();
    ASSERT_EQ(screensAtWaits.size(), 1u);
    const ScreenSnapshot& title = screensAtWaits[0];
    // The logo: first letter light red, second light blue, the rest light green.
    for (int row = 3; row <= 7; ++row) {
        EXPECT_EQ(title.attrAt(row, 25), 12) << row;
        EXPECT_EQ(title.attrAt(row, 31), 9) << row;
        EXPECT_EQ(title.attrAt(row, 37), 10) << row;
        EXPECT_EQ(title.attrAt(row, 49), 10) << row;
    }
    std::string logo;
    for (int row = 3; row <= 7; ++row) logo += textMid(title.rowText(row), 24, 29);
    for (char32_t ch : toCodePoints(logo)) EXPECT_TRUE(ch == U' ' || (ch >= U'═' && ch <= U'╬')) << int(ch);
    EXPECT_NE(title.rowText(3).find("Version " NELOX_VERSION), std::string::npos);
    EXPECT_EQ(title.attrAt(4, 59), 58);
    EXPECT_EQ(textMid(title.rowText(17), 2, 8), "Notice: ");
    for (int column = 3; column <= 9; ++column) EXPECT_EQ(title.attrAt(17, column), 14);
    EXPECT_EQ(title.attrAt(17, 11), 10);
    for (int row = 18; row <= 20; ++row) {
        EXPECT_NE(title.rowText(row).substr(2, 1), " ") << row;
        EXPECT_EQ(title.attrAt(row, 3), 10) << row;
    }
    EXPECT_FALSE(title.cursorShown);
}

TEST_F(StartUpTest, TitleScreenTakesAnExtendedKeyWhole) {
    press(F10);
    initProgram();
    EXPECT_FALSE(keyWaiting());
}

TEST_F(StartUpTest, StartsWithAnEmptyCatalogOnAClearedScreen) {
    press(" ");
    catalogChanged = true;
    lastVolumeRead = "OLD:";
    initProgram();
    EXPECT_EQ(catalogFileName, "CATALOG.CAT");
    EXPECT_FALSE(catalogChanged);
    ASSERT_NE(catalogRoot, nullptr);
    EXPECT_EQ(catalogRoot->firstChild, nullptr);
    EXPECT_EQ(lastVolumeRead, "<none>");
    for (int row = 1; row <= 22; ++row) EXPECT_EQ(rowText(row), std::string(80, ' ')) << row;
    EXPECT_FALSE(cursorShown);
}

TEST_F(StartUpTest, DefaultsFileCanSwitchTheTitleOff) {
    writeDefaultsWithoutTitle();
    initProgram();  // no key is scripted: a title screen would fail the test
    EXPECT_FALSE(settings.titleScreen);
    EXPECT_TRUE(screensAtWaits.empty());
}

TEST_F(StartUpTest, CommandLineNamesTheDefaultCatalog) {
    writeDefaultsWithoutTitle("FROMDEF.CAT");
    writeFile("have.cat", "");
    std::string longName = std::string(70, 'a') + std::string(30, 'b');
    struct Case {
        std::string argument;
        std::string expected;
    } cases[] = {
        {"my.cat", "MY.CAT"},
        // An existing file keeps its spelling.
        {"have.cat", "have.cat"},
        // Directories have case on Linux: only the file name is upper-cased.
        {"sub/dir.cat", "sub/DIR.CAT"},
        // A path is kept whole, however long.
        {longName, std::string(70, 'A') + std::string(30, 'B')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        resetSettings();
        commandLine.catalog = c.argument;
        commandLine.hasCatalog = true;
        initProgram();
        EXPECT_EQ(settings.defaultCatalog, c.expected);
        EXPECT_EQ(catalogFileName, c.expected);
    }
    resetSettings();
    commandLine = CommandLine{};
    initProgram();
    EXPECT_EQ(settings.defaultCatalog, "FROMDEF.CAT");
}

}  // namespace
