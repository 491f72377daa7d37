#include "harness.h"

#include "base/settings.h"
#include "base/text.h"
#include "screen/console.h"
#include "screen/grid.h"
#include "settings/print_layout_editor.h"

namespace {

class PrintLayoutTest : public ProgramTest {
protected:
    const PrintItem& item(int i) { return settings.printLayout[i]; }
    std::string printOrder() { return textAt(6, 62, 12); }
    bool overlapShown() {
        return textAt(23, 10, 54) == "ERROR:  Two or more fields overlap in current settings" &&
               textAt(24, 25, 15) == "Please REDO ...";
    }
    // Enter on the item `down` rows below Filename, then the two answers.
    void enterValues(int down, std::string_view start, std::string_view width) {
        for (int i = 0; i < down; ++i) press(Down);
        press(Enter, start, Enter, width, Enter);
    }
    // Runs the editor with the scripted keys and stops it while it waits.
    void runUntilKeysRunOut() { EXPECT_TRUE(runsOutOfKeys(printLayoutEditor)); }
};

TEST_F(PrintLayoutTest, DrawsTheBoxWithTheBuiltInLayout) {
    runUntilKeysRunOut();
    EXPECT_EQ(textAt(4, 46, 31), "┌─────── Print Settings ──────┐");
    EXPECT_EQ(textAt(6, 46, 31), "│  Print Order: F S D C       │");
    EXPECT_EQ(textAt(8, 46, 31), "│ Option     Start-Col  Width │");
    EXPECT_EQ(textAt(9, 46, 31), "├─────────────────────────────┤");
    EXPECT_EQ(textAt(10, 46, 31), "│*Filename      5        14   │");
    EXPECT_EQ(textAt(11, 46, 31), "│*Size          20       9    │");
    EXPECT_EQ(textAt(14, 46, 31), "│ Volume                      │");
    EXPECT_EQ(textAt(16, 46, 31), "│*Lines/Page             60   │");
    EXPECT_EQ(textAt(17, 46, 31), "│                             │");
    EXPECT_EQ(textAt(18, 46, 31), "└─────────────────────────────┘");
    EXPECT_EQ(attrAt(10, 47), selectColors());  // the bar starts on Filename
    EXPECT_EQ(attrAt(11, 47), windowColors());
    EXPECT_EQ(attrAt(6, 62), settings.colors[windowBackground] * 16 + 12);
    EXPECT_EQ(textAt(23, 1, 64), "<ENTER> selects item    <*> indicates item selected for printing");
    EXPECT_EQ(rowText(24),
              padRight("  <C>lear item         UP/DN arrow moves bar                       <ESC> to end", 80));
}

TEST_F(PrintLayoutTest, EnteredValuesAreStoredAndEchoed) {
    press(Down, Enter, "21", Enter, "8");
    runUntilKeysRunOut();  // stopped before Enter on the width
    EXPECT_EQ(item(printSize).startCol, 21);
    EXPECT_EQ(textAt(11, 62, 3), "21 ");
    EXPECT_EQ(attrAt(11, 62), selectColors());
    EXPECT_EQ(textAt(24, 1, 19), "Enter new size: 8  ");
    EXPECT_EQ(textAt(23, 1, 26), "Enter new Start-Column: 21");

    resetProgramState();
    enterValues(1, "21", "8");
    press(Up);
    runUntilKeysRunOut();
    EXPECT_EQ(item(printSize).startCol, 21);
    EXPECT_EQ(item(printSize).width, 8);
    EXPECT_EQ(textAt(11, 47, 29), "*Size          21       8    ");
    EXPECT_EQ(attrAt(11, 71), windowColors());  // the bar has moved back to Filename
    EXPECT_FALSE(overlapShown());
}

TEST_F(PrintLayoutTest, EscAtBothPromptsSelectsWithOnes) {
    press(Down, Down, Down, Down, Enter, Esc, Esc, Esc);  // Volume, not selected before
    printLayoutEditor();
    EXPECT_EQ(item(printVolume).selectedMark, U'*');
    EXPECT_EQ(item(printVolume).startCol, 1);
    EXPECT_EQ(item(printVolume).width, 1);
    EXPECT_EQ(textAt(14, 47, 29), "*Volume        1        1    ");
}

TEST_F(PrintLayoutTest, EntriesOutsideOneTo255BecomeOne) {
    struct Case {
        const char* start;
        const char* width;
        int expectedStart, expectedWidth;
    } cases[] = {
        {"0", "999", 1, 1}, {"300", "0", 1, 1}, {"$FF", "$10", 255, 16},
        {"-5", "+7", 1, 7}, {"ab", "", 1, 1},   {"1 ", " 2", 1, 2},
    };
    for (const Case& c : cases) {
        resetProgramState();
        press(Down, Down, Down, Down, Down);  // Path, far from the others
        enterValues(0, c.start, c.width);
        press(Esc);
        printLayoutEditor();
        EXPECT_EQ(item(printPath).startCol, c.expectedStart) << c.start;
        EXPECT_EQ(item(printPath).width, c.expectedWidth) << c.width;
    }
}

TEST_F(PrintLayoutTest, InvalidEntryIsNotEchoed) {
    press(Down, Enter, "300", Enter, "5");
    runUntilKeysRunOut();
    EXPECT_EQ(textAt(11, 62, 3), "20 ");  // the old value, as the bar showed it
    EXPECT_EQ(item(printSize).startCol, 1);
}

TEST_F(PrintLayoutTest, LinesPerPageAsksOnlyForTheSize) {
    press(Up, Enter, "66", Enter, Esc);
    printLayoutEditor();
    EXPECT_EQ(item(printLinesPerPage).width, 66);
    EXPECT_EQ(item(printLinesPerPage).startCol, 0);
}

TEST_F(PrintLayoutTest, OverlapIsReportedAndKept) {
    enterValues(1, "18", "9");  // Filename 5 + 14 > 18
    runUntilKeysRunOut();
    EXPECT_TRUE(overlapShown()) << screenDump();
    EXPECT_EQ(item(printSize).startCol, 18);

    resetProgramState();
    enterValues(1, "19", "9");  // starts exactly where Filename ends
    runUntilKeysRunOut();
    EXPECT_FALSE(overlapShown());

    resetProgramState();
    enterValues(4, "40", "1");  // Volume at 40 with Comments at 40
    runUntilKeysRunOut();
    EXPECT_TRUE(overlapShown());

    resetProgramState();
    enterValues(4, "40", "1");
    enterValues(0, "90", "1");  // the next entry clears the message
    runUntilKeysRunOut();
    EXPECT_FALSE(overlapShown());
    EXPECT_EQ(textAt(23, 1, 20), "<ENTER> selects item");
}

TEST_F(PrintLayoutTest, UnselectedItemsTakeNoPartInTheOverlap) {
    settings.printLayout[printVolume] = {U' ', 5, 50};
    settings.printLayout[printLinesPerPage] = {U'*', 0, 200};
    enterValues(2, "30", "9");  // Date again, as it was
    runUntilKeysRunOut();
    EXPECT_FALSE(overlapShown());
}

TEST_F(PrintLayoutTest, PrintOrderFollowsTheExchangeSort) {
    enterValues(1, "5", "9");  // Size at 5 with Filename
    enterValues(1, "1", "3");  // Date at 1
    runUntilKeysRunOut();
    EXPECT_EQ(printOrder(), "D S F C     ");
    EXPECT_TRUE(overlapShown());
}

TEST_F(PrintLayoutTest, ClearRemovesAnItemButNeverLinesPerPage) {
    press("c");
    runUntilKeysRunOut();
    EXPECT_EQ(item(printFilename).selectedMark, U' ');
    EXPECT_EQ(printOrder(), "S D C       ");
    EXPECT_EQ(textAt(10, 47, 29), " Filename                    ");

    resetProgramState();
    press(Up, "C");
    runUntilKeysRunOut();
    EXPECT_EQ(item(printLinesPerPage).selectedMark, U'*');
    EXPECT_EQ(textAt(16, 47, 29), "*Lines/Page             60   ");
}

TEST_F(PrintLayoutTest, BarRunsRound) {
    press(Up);
    runUntilKeysRunOut();
    EXPECT_EQ(attrAt(16, 50), selectColors());
    EXPECT_EQ(attrAt(10, 50), windowColors());
    resetProgramState();
    press(Up, Down);
    runUntilKeysRunOut();
    EXPECT_EQ(attrAt(10, 50), selectColors());
    EXPECT_EQ(attrAt(16, 50), windowColors());
}

}  // namespace
