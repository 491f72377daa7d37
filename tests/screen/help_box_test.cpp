#include "harness.h"

#include "browser/browser.h"
#include "browser/comments.h"
#include "browser/deletion.h"
#include "browser/locate.h"
#include "browser/print.h"
#include "browser/search.h"
#include "browser/sort.h"
#include "dialogs/catalog_dialogs.h"
#include "dialogs/read_disks_screen.h"
#include "settings/color_editor.h"
#include "settings/mask_editor.h"
#include "settings/print_layout_editor.h"
#include "settings/settings_menu.h"
#include "shell/main_menu.h"

#include <string>
#include <vector>

#include "base/settings.h"
#include "base/text.h"
#include "errors/exit_handler.h"
#include "screen/grid.h"
#include "screen/help_box.h"
#include "screen/line_editor.h"

namespace {

// The screen at every wait for a key, then the scripted key.
std::vector<GridSnapshot> seen;
KeySource scripted = nullptr;
void recordingSource(bool wait) {
    if (wait) seen.push_back(snapshotGrid());
    scripted(wait);
}

class HelpBoxTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        seen.clear();
        scripted = keySource;
        keySource = recordingSource;
    }
    // Reads one key with F1 pressed first and Esc closing the help; leaves the
    // grid as it was while the box waited.
    static void showBoxOf(const HelpText& topic) {
        HelpScope help(topic);
        press(F1, Esc, "x");
        (void)getKey();
        ASSERT_GE(seen.size(), 2u);
        restoreGrid(seen[1]);
    }
    // A screen in which every cell differs from its neighbours, with the
    // cursor shown where a line editor would have it.
    static void fillScreen() {
        for (int i = 0; i < gridCells(); ++i) screenGrid[i] = Cell{char32_t(U'a' + i % 26), uint8_t(i % 251)};
        placeCursor(7, 9);
        cursorShown = true;
    }
    static bool sameScreen(const GridSnapshot& a, const GridSnapshot& b) {
        return a.rows == b.rows && a.cols == b.cols && a.cells == b.cells && a.cursorCell == b.cursorCell &&
               a.cursorShown == b.cursorShown && a.writeEnd == b.writeEnd;
    }
    static int rowShowing(const std::string& text) {
        for (int r = 1; r <= gridRows; ++r)
            if (rowText(r).find(text) != std::string::npos) return r;
        return 0;
    }
};

// The text of every screen, each defined beside its screen.
const std::vector<const HelpText*> allTopics = {
    &mainMenuHelp, &catalogFileHelp, &browserHelp, &commentsHelp,      &findHelp,
    &sortHelp,     &printHelp,       &updateHelp,  &deleteVolumesHelp, &setDefaultsHelp,
    &colorsHelp,   &printLayoutHelp, &masksHelp,   &locateFormHelp,    &locateResultHelp,
};

TEST_F(HelpBoxTest, EscOrF1ClosesTheBoxAndTheScreenComesBackExactly) {
    for (const Key& closing : {Esc, F1}) {
        fillScreen();
        writeAt(3, 3, keepAttributes, "");  // where writeNext goes on
        GridSnapshot before = snapshotGrid();
        HelpScope help(sortHelp);
        press(F1, closing, "x");
        EXPECT_EQ(getKey(), 'x');
        EXPECT_TRUE(sameScreen(snapshotGrid(), before));
    }
}

TEST_F(HelpBoxTest, BoxShowsTheTopicInWindowColoursWithTheCursorHidden) {
    fillScreen();
    showBoxOf(sortHelp);
    int top = rowShowing("┌─ Help: Sort ");
    ASSERT_GT(top, 0) << screenDump();
    int left = int(toCodePoints(rowText(top)).find(U'┌')) + 1;
    EXPECT_EQ(attrAt(top, left), windowColors());
    EXPECT_GT(rowShowing("F Filename  E Extension  P Path  D Date  S Size"), top);
    EXPECT_GT(rowShowing("Esc or F1 closes this help"), top);
    EXPECT_FALSE(cursorShown);
}

// Every line of every text must be on the screen: nothing cut at 80 x 25.
TEST_F(HelpBoxTest, EveryTopicFitsTheStandardScreenWhole) {
    for (const HelpText* topic : allTopics) {
        seen.clear();
        clearGrid();
        showBoxOf(*topic);
        const HelpText& text = *topic;
        EXPECT_GT(rowShowing(text.title), 0) << text.title;
        for (const std::string& line : text.lines) EXPECT_GT(rowShowing(line), 0) << text.title << ": " << line;
        EXPECT_GT(rowShowing("Esc or F1 closes this help"), 0) << text.title;
    }
}

TEST_F(HelpBoxTest, TheInnermostScreenNamesTheTopicAndTheOuterGetsItsOwnBack) {
    HelpScope browser(browserHelp);
    {
        HelpScope find(findHelp);
        press(F1, Esc, "x");
        (void)getKey();
    }
    press(F1, Esc, "x");
    (void)getKey();
    ASSERT_EQ(seen.size(), 6u);  // before F1, the box, after Esc; twice
    restoreGrid(seen[1]);
    EXPECT_GT(rowShowing("Help: Find"), 0);
    restoreGrid(seen[4]);
    EXPECT_GT(rowShowing("Help: Browser"), 0);
}

TEST_F(HelpBoxTest, WithoutATopicF1IsAnOrdinaryExtendedKey) {
    press(F1);
    EXPECT_EQ(getKey(), 0);
    EXPECT_EQ(getKey(), scanF1);
}

// A list stops drawing when a key waits; a waiting F1 must not cut the page
// short, since the help comes back to the page as it was drawn.
TEST_F(HelpBoxTest, AWaitingF1DoesNotCountAsTypedAhead) {
    HelpScope help(browserHelp);
    queueExtendedKey(scanF1);
    EXPECT_FALSE(keyWaiting());
    queueKey('x');
    EXPECT_TRUE(keyWaiting());
}

TEST_F(HelpBoxTest, HelpInTheMiddleOfTypingKeepsTheTextAndTheCursor) {
    HelpScope help(findHelp);
    placeCursor(24, 22);
    press("ab", Left, F1, Esc, "X", Enter);
    EXPECT_EQ(editLine("", 39).text, "aXb");
    EXPECT_EQ(textAt(24, 22, 3), "aXb");
}

TEST_F(HelpBoxTest, OnAWideGridTheBoxIsCentredAndTheGridComesBack) {
    setGridSize(43, 132);
    fillScreen();
    GridSnapshot before = snapshotGrid();
    HelpScope help(locateResultHelp);
    press(F1, Esc, "x");
    EXPECT_EQ(getKey(), 'x');
    EXPECT_TRUE(sameScreen(snapshotGrid(), before));
    restoreGrid(seen.at(1));
    int top = rowShowing("Help: Locate result");
    ASSERT_GT(top, 10);
    EXPECT_GT(int(toCodePoints(rowText(top)).find(U'┌')), 20);
}

// The error boxes take any key or only their answers: F1 there opens no
// help over them.
TEST_F(HelpBoxTest, TheFatalErrorBoxTakesF1AsItsKey) {
    HelpScope help(browserHelp);
    press(F1);
    showFatalErrorBox(203);
    EXPECT_EQ(scriptedKeysLeft(), 0);
    for (const GridSnapshot& shot : seen) {
        restoreGrid(shot);
        EXPECT_EQ(rowShowing("Help: Browser"), 0) << screenDump();
    }
}

}  // namespace
