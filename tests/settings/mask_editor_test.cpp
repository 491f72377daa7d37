#include "harness.h"

#include "base/settings.h"
#include "base/text.h"
#include "catalog/defaults_file.h"
#include "defaults_example.h"
#include "screen/grid.h"
#include "settings/mask_editor.h"
#include "settings/settings_menu.h"

namespace {

class MaskEditorTest : public ProgramTest {
protected:
    void runUntilKeysRunOut() { EXPECT_TRUE(runsOutOfKeys(maskEditor)); }
    // Where the bar is: the (row, column) of the one field in the selection colours.
    std::pair<int, int> barAt() {
        std::pair<int, int> found{0, 0};
        for (int row = 7; row <= 15; ++row)
            for (int column : {49, 62})
                if (attrAt(row, column) == selectColors()) found = {row, column};
        return found;
    }
    static constexpr int excludeColumn = 49, includeColumn = 62;
};

TEST_F(MaskEditorTest, OpensOnExcludeMaskOneWithTheBuiltInMasks) {
    runUntilKeysRunOut();
    EXPECT_EQ(textAt(4, 46, 31), "┌───────  Mask Settings ──────┐");
    EXPECT_EQ(textAt(5, 46, 31), "│    Exclude       Include    │");
    EXPECT_EQ(textAt(7, 46, 31), "│              │       *.COM  │");
    EXPECT_EQ(textAt(11, 46, 31), "│              │       *.ARC  │");
    EXPECT_EQ(textAt(12, 46, 31), "│              │              │");
    EXPECT_EQ(textAt(16, 46, 31), "├─────────────────────────────┤");
    EXPECT_EQ(textAt(17, 46, 31), "│      »...«    selected      │");
    EXPECT_EQ(textAt(18, 46, 31), "└─────────────────────────────┘");
    EXPECT_EQ(barAt(), std::make_pair(7, excludeColumn));
    EXPECT_EQ(textAt(23, 1, 40), "  Include-list  Exclude-list  Clear item");
    EXPECT_EQ(rowText(24), padRight("  UP/DN arrow moves bar   <ENTER> selects item                 <ESC> to end", 80));
}

TEST_F(MaskEditorTest, BarMoves) {
    struct Case {
        std::vector<Key> keys;
        std::pair<int, int> bar;
    } cases[] = {
        {{Up}, {15, includeColumn}},  // 10 -> 9
        {{Home}, {7, excludeColumn}},
        {{End}, {15, includeColumn}},
        {{End, Down}, {7, excludeColumn}},                                      // include 9 -> exclude 1
        {{Home, Up, Up, Up, Up, Up, Up, Up, Up, Up, Up}, {15, excludeColumn}},  // 1 -> 18
        {{Down, Down, Down, Right}, {10, includeColumn}},                       // exclude 4 -> include 4
        {{Down, Down, Down, Right, Left}, {10, excludeColumn}},
        {{Left}, {7, includeColumn}},
        {{PgDn}, {7, excludeColumn}},
    };
    for (const Case& c : cases) {
        resetProgramState();
        for (const Key& k : c.keys) press(k);
        runUntilKeysRunOut();
        EXPECT_EQ(barAt(), c.bar) << c.keys.size() << " keys";
    }
}

TEST_F(MaskEditorTest, EnterStoresANewMaskUpperCased) {
    press(Left, Down, Down, Down, Down, Down, Enter, "*.bak", Enter);  // include mask 6
    runUntilKeysRunOut();
    EXPECT_EQ(settings.includeMasks[6], "*.BAK");
    EXPECT_EQ(textAt(12, includeColumn, 12), "       *.BAK");
    EXPECT_EQ(barAt(), std::make_pair(13, includeColumn));
}

TEST_F(MaskEditorTest, EnterOnExcludeMaskNineMovesToIncludeMaskOne) {
    for (int i = 0; i < 8; ++i) press(Down);
    press(Enter, "tmp?.*", Enter);
    runUntilKeysRunOut();
    EXPECT_EQ(settings.excludeMasks[9], "TMP?.*");
    EXPECT_EQ(barAt(), std::make_pair(7, includeColumn));
}

TEST_F(MaskEditorTest, RefusedEntriesKeepTheMaskAndMoveTheBar) {
    for (const char* typed : {" x", ""}) {
        resetProgramState();
        press(Left, Enter, typed, Enter);
        runUntilKeysRunOut();
        EXPECT_EQ(settings.includeMasks[1], "*.COM") << '"' << typed << '"';
        EXPECT_EQ(barAt(), std::make_pair(8, includeColumn));
    }
    resetProgramState();
    press(Left, Enter, "abc", Esc);
    runUntilKeysRunOut();
    EXPECT_EQ(settings.includeMasks[1], "*.COM");
    EXPECT_EQ(barAt(), std::make_pair(8, includeColumn));
}

TEST_F(MaskEditorTest, PromptStandsOnRow23) {
    press(Enter, "ab");
    runUntilKeysRunOut();
    EXPECT_EQ(textAt(23, 1, 25), "input new mask spec -> ab");
    EXPECT_EQ(rowText(24), std::string(80, ' '));
}

TEST_F(MaskEditorTest, ClearLeavesOneBlank) {
    press(Left, "c");
    runUntilKeysRunOut();
    EXPECT_EQ(settings.includeMasks[1], " ");
    EXPECT_EQ(textAt(7, includeColumn, 12), std::string(12, ' '));
    EXPECT_EQ(barAt(), std::make_pair(8, includeColumn));
}

TEST_F(MaskEditorTest, SwitchesFrameTheirTitles) {
    press("I");
    runUntilKeysRunOut();
    EXPECT_TRUE(settings.includeActive);
    EXPECT_EQ(textAt(5, 64, 9), "»Include«");
    EXPECT_EQ(textAt(5, 50, 9), " Exclude ");
    press("e", "I");
    runUntilKeysRunOut();
    EXPECT_TRUE(settings.excludeActive);
    EXPECT_FALSE(settings.includeActive);
    EXPECT_EQ(textAt(5, 50, 9), "»Exclude«");
    EXPECT_EQ(textAt(5, 64, 9), " Include ");
}

TEST_F(MaskEditorTest, SwitchesAndMasksReachAWrittenFile) {
    press("M", "I", "E", Down, Enter, "*.old", Enter, Esc, "W", Esc);
    settingsMenu();
    std::vector<std::string> lines = splitCrLf(readFile("NELOX.DEF"));
    ASSERT_EQ(lines.size(), 41u);
    EXPECT_EQ(lines[13], "1");
    EXPECT_EQ(lines[14], "1");
    EXPECT_EQ(lines[24], "*.OLD");  // exclude mask 2
    press("M", "e", Esc, "W", Esc);
    settingsMenu();
    lines = splitCrLf(readFile("NELOX.DEF"));
    EXPECT_EQ(lines[13], "1");
    EXPECT_EQ(lines[14], "0");
}

TEST_F(MaskEditorTest, EmptyMaskFromAFileShowsBlank) {
    settings.excludeMasks[3] = "";
    runUntilKeysRunOut();
    EXPECT_EQ(textAt(9, excludeColumn, 12), std::string(12, ' '));
}

}  // namespace
