// The screen primitives every screen is built from.
#include "harness.h"

#include "base/memory.h"
#include "base/settings.h"
#include "base/text.h"
#include "screen/console.h"
#include "screen/grid.h"
#include "screen/keyboard.h"

namespace {

class ConsoleTest : public ProgramTest {};

void setFreeMemory(int64_t bytes) { memoryBudget = memoryInUse + bytes; }

// Attribute hex pairs for a menu line: "H" marks a highlighted cell, "t" menu text.
std::string menuAttrs(std::string_view marks) {
    std::string out;
    for (char m : marks) out += m == 'H' ? "3E" : "3A";
    return out;
}

TEST_F(ConsoleTest, MenuLineHighlightsCapitalsAndClearsTheRest) {
    menuLine(1, 23, "  View  Update  Delete-volumes  Set-defaults");
    EXPECT_EQ(rowText(23), padRight("  View  Update  Delete-volumes  Set-defaults", 80));
    std::string marks = "  Httt  Httttt  Httttttttttttt  Htttttttttt";
    marks.resize(80, 't');
    EXPECT_EQ(rowAttrs(23), menuAttrs(marks));
}

TEST_F(ConsoleTest, MenuLineHighlightSet) {
    menuLine(1, 24, "<ESC> to quit →← *09?: -=/ az");
    std::string marks = std::string("HHHHH") + "ttttttttt" + "HH" + "t" + "HHHH" + "t" + "ttttttt";
    marks.resize(80, 't');
    EXPECT_EQ(rowAttrs(24), menuAttrs(marks));
}

TEST_F(ConsoleTest, MenuLineReachingColumn80ClearsNothingAfterIt) {
    writeAt(25, 1, 7, "x");
    menuLine(71, 24, "0123456789");
    EXPECT_EQ(textAt(24, 71, 10), "0123456789");
    EXPECT_EQ(rowText(25).substr(0, 1), "x");
    EXPECT_EQ(attrAt(25, 1), 7);
}

TEST_F(ConsoleTest, MemoryIndicatorBlinksBelowTheAlarm) {
    struct Case {
        int64_t free;
        std::string digits;
        int attr;
    } cases[] = {
        {9999, "9999    ", 0x8C},
        {10000, "10000    ", 0x0F},
        {9999999, "9999999    ", 0x0F},
        {10000000, "9765K    ", 0x0F},
        {0, "0    ", 0x8C},
        // Large budgets: the blanks behind stop at column 80.
        {6169515LL * 1024, "6169515K   ", 0x0F},
        {1LL << 40, "1073741824K", 0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.free);
        writeAt(2, 70, 7, std::string(11, 'x'));
        writeAt(3, 1, 0x1A, "│");  // a list box's border below
        setFreeMemory(c.free);
        showMemFree();
        EXPECT_EQ(textAt(3, 1, 1), "│");
        EXPECT_EQ(attrAt(3, 1), 0x1A);
        EXPECT_EQ(textAt(2, 60, 10), "Mem Free: ");
        EXPECT_EQ(attrAt(2, 60), 0x0F);
        EXPECT_EQ(textAt(2, 70, int(c.digits.size())), c.digits);
        EXPECT_EQ(attrAt(2, 70), c.attr);
        EXPECT_EQ(currentAttr, c.attr);
    }
}

TEST_F(ConsoleTest, MessageIsCentredAndLeavesTheKeyWaiting) {
    struct Case {
        int length;
        int left, right;
    } cases[] = {{40, 20, 20}, {39, 20, 20}, {79, 0, 0}, {80, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string text(size_t(c.length), 'M');
        press("k");
        showMessage(text);
        std::string expected = std::string(size_t(c.left), ' ') + text + std::string(size_t(c.right), ' ');
        EXPECT_EQ(rowText(23), padRight(expected, 80));
        EXPECT_EQ(textAt(24, 21, 33), "    press any key to continue ...");
        EXPECT_TRUE(keyWaiting());
        EXPECT_EQ(getKey(), 'k');
    }
}

TEST_F(ConsoleTest, ClearAreaLeavesTheStandardWindow) {
    setWindow(5, 5, 20, 8);
    clearArea(27, 10, 80, 14, screenBackground);
    EXPECT_EQ(textWindow.top, 1);
    EXPECT_EQ(textWindow.bottom, 24);
    EXPECT_EQ(textWindow.left, 1);
    EXPECT_EQ(textWindow.right, 80);
    EXPECT_EQ(cursorRow(), 1);
    EXPECT_EQ(cursorColumn(), 1);
}

TEST_F(ConsoleTest, BlinkingForegroundSurvivesABackgroundChange) {
    setForeground(settings.colors[windowText] + 128);
    setBackground(settings.colors[windowBackground]);
    moveCursor(3, 4);
    writeText("ab");
    EXPECT_EQ(attrAt(4, 3), 0x80 | 0x1A);
}

}  // namespace
