#include "harness.h"

#include "base/settings.h"
#include "base/text.h"
#include "defaults_example.h"
#include "screen/console.h"
#include "screen/grid.h"
#include "settings/settings_menu.h"
#include "shell/main_menu.h"

namespace {

using SettingsMenuTest = ProgramTest;

TEST_F(SettingsMenuTest, ShowsTheStatusLinesAndMenus) {
    press(Esc);
    settingsMenu();
    // Row 2 covers the memory indicator and runs on into row 3, which is
    // written after it.
    EXPECT_EQ(textAt(2, 60, 21), "Default catalog: CATA");
    EXPECT_EQ(textAt(2, 1, 59), std::string(59, ' '));
    EXPECT_EQ(textAt(3, 1, 20), "Archive-read: ON    ");
    EXPECT_EQ(textAt(4, 1, 20), "Title Screen: ON    ");
    EXPECT_EQ(textAt(5, 1, 20), "auto-Sort: OFF      ");
    EXPECT_EQ(textAt(6, 1, 30), "Active DEF-File: NELOX.DEF    ");
    EXPECT_EQ(textAt(12, 1, 7), "Colors:");
    EXPECT_EQ(attrAt(4, 1), 15);
    EXPECT_EQ(rowText(23), padRight("  Colors  File  Title-screen  Print-settings  Mask-set  Def-file", 80));
    EXPECT_EQ(rowText(24),
              padRight("  Read-defaults  Write-defaults  auto-Sort  Archive-read", 64) + "<ESC> to exit   ");
    EXPECT_EQ(textAt(7, 9, 28), "┌───── Screen Colors ──────┐");
}

TEST_F(SettingsMenuTest, WriteDefaultsWritesTheExampleFile) {
    press("S", "w", Esc);  // from the main menu
    EXPECT_FALSE(mainMenuPass());
    EXPECT_EQ(readFile("NELOX.DEF"), joinCrLf(builtInDefaultsLines()));
    EXPECT_EQ(textAt(23, 3, 6), "Colors");  // the menu is back after the write
}

TEST_F(SettingsMenuTest, ReadDefaultsReplacesTheSettings) {
    std::vector<std::string> lines = builtInDefaultsLines();
    lines[0] = "FROMFILE.CAT";
    lines[10] = "0";
    writeFile("NELOX.DEF", joinCrLf(lines));
    press("R", Esc);
    settingsMenu();
    EXPECT_EQ(settings.defaultCatalog, "FROMFILE.CAT");
    EXPECT_EQ(textAt(4, 1, 20), "Title Screen: OFF   ");
}

TEST_F(SettingsMenuTest, SwitchesToggleAndShowAtOnce) {
    press("T", "a", "S", Esc);
    settingsMenu();
    EXPECT_FALSE(settings.titleScreen);
    EXPECT_FALSE(settings.archiveRead);
    EXPECT_TRUE(settings.autoSort);
    EXPECT_EQ(textAt(3, 1, 20), "Archive-read: OFF   ");
    EXPECT_EQ(textAt(4, 1, 20), "Title Screen: OFF   ");
    EXPECT_EQ(textAt(5, 1, 20), "auto-Sort: ON       ");
    press("T", Del, Esc);  // Del is scan code 53h, "S"
    settingsMenu();
    EXPECT_TRUE(settings.titleScreen);
    EXPECT_FALSE(settings.autoSort);
}

TEST_F(SettingsMenuTest, DefaultsFilePrompt) {
    struct Case {
        const char* typed;
        const char* expected;
    } cases[] = {
        {"mine", "MINE.DEF"}, {"mine.set", "OLD.DEF"}, {"abcdefghijkl", "ABCDEFGHIJKL.DEF"},
        {"x{y", "X{.DEF"},    {"my set", "MY .DEF"},   {"", "OLD.DEF"},
        {"é1", "é.DEF"},
    };
    for (const Case& c : cases) {
        settings.defaultsFile = "OLD.DEF";
        press("D", c.typed, Enter, Esc);
        settingsMenu();
        EXPECT_EQ(settings.defaultsFile, c.expected) << c.typed;
    }
    settings.defaultsFile = "OLD.DEF";
    press("D", "abc", Esc, Esc);
    settingsMenu();
    EXPECT_EQ(settings.defaultsFile, "OLD.DEF");
}

TEST_F(SettingsMenuTest, DefaultsFilePromptLines) {
    press("D", "ab");
    EXPECT_TRUE(runsOutOfKeys(settingsMenu));  // stop while the prompt is open
    EXPECT_EQ(rowText(23), padRight("Enter alternate default filename: ab", 80));
    EXPECT_EQ(textAt(24, 1, 52), "              EXTENSION OF '.DEF' WILL BE ADDED ... ");
    EXPECT_EQ(textAt(24, 65, 14), "<ESC> to abort");
}

TEST_F(SettingsMenuTest, NewNameIsUsedByTheNextWrite) {
    press("D", "mine", Enter, "W", Esc);
    settingsMenu();
    std::vector<std::string> written = splitCrLf(readFile("MINE.DEF"));
    ASSERT_EQ(written.size(), 41u);
    EXPECT_EQ(written[40], "MINE.DEF");
    EXPECT_EQ(textAt(6, 1, 25), "Active DEF-File: MINE.DEF");
}

TEST_F(SettingsMenuTest, UncreatableDefaultsFileWritesNothing) {
    settings.defaultsFile = "missing/NELOX.DEF";
    press("W", " ", Esc);  // the key that takes the message away
    settingsMenu();
    EXPECT_EQ(readFile("missing/NELOX.DEF"), "");
    EXPECT_EQ(textAt(23, 3, 6), "Colors");
}

TEST_F(SettingsMenuTest, DefaultCatalogPrompt) {
    press("F", "my/path.cat", Enter, Esc);
    settingsMenu();
    EXPECT_EQ(settings.defaultCatalog, "my/PATH.CAT");
    press("F", Esc, "f", Enter, Esc);
    settingsMenu();
    EXPECT_EQ(settings.defaultCatalog, "my/PATH.CAT");
    writeFile("mine.cat", "");
    press("F", "mine.cat", Enter, Esc);  // an existing file keeps its spelling
    settingsMenu();
    EXPECT_EQ(settings.defaultCatalog, "mine.cat");
    EXPECT_EQ(textAt(2, 60, 21), "Default catalog: mine");
}

TEST_F(SettingsMenuTest, DefaultCatalogPromptTypesInTheMenuColours) {
    press("F", "abc");
    EXPECT_TRUE(runsOutOfKeys(settingsMenu));
    EXPECT_EQ(textAt(23, 1, 31), "Enter default catalog file: abc");
    EXPECT_EQ(attrAt(23, 29), colorPair(menuBackground, menuText));
    EXPECT_EQ(textAt(24, 65, 14), "<ESC> to abort");
}

// Rows 3-18, columns 45-79 as text and attributes.
std::string savedArea() {
    std::string out;
    for (int r = 3; r <= 18; ++r) out += textAt(r, 45, 35) + rowAttrs(r).substr(44 * 2, 35 * 2) + "\n";
    return out;
}

TEST_F(SettingsMenuTest, EditorsGiveBackTheAreaUnderTheirBoxes) {
    // A long name runs into the saved area, so there is something to restore.
    settings.defaultsFile = "a/very/long/name/of/a/defaults/file.DEF";
    settings.defaultCatalog = std::string(40, 'Q');
    // Twice: the menu rows leave the text colours the next clearing uses.
    for (int round = 0; round < 2; ++round) {
        press(Esc);
        settingsMenu();
    }
    std::string before = savedArea();
    ASSERT_NE(textAt(6, 45, 10), std::string(10, ' '));
    for (const Key& open : {ch('P'), Down, ch('M'), Right}) {
        press(open, Esc, Esc);
        settingsMenu();
        EXPECT_EQ(savedArea(), before);
    }
}

TEST_F(SettingsMenuTest, ExtendedKeysActAsTheirScanCodeLetters) {
    press(Down);  // 50h "P": the print-layout editor
    EXPECT_TRUE(runsOutOfKeys(settingsMenu));
    EXPECT_EQ(textAt(4, 46, 31), "┌─────── Print Settings ──────┐");
    resetProgramState();
    press(Right);  // 4Dh "M": the mask editor
    EXPECT_TRUE(runsOutOfKeys(settingsMenu));
    EXPECT_EQ(textAt(4, 46, 31), "┌───────  Mask Settings ──────┐");
    resetProgramState();
    std::vector<std::string> lines = builtInDefaultsLines();
    lines[0] = "INS.CAT";
    writeFile("NELOX.DEF", joinCrLf(lines));
    press(Ins, Left, Up, Esc);  // 52h "R" reads; 4Bh "K" and 48h "H" do nothing
    settingsMenu();
    EXPECT_EQ(settings.defaultCatalog, "INS.CAT");
}

}  // namespace
