#include "harness.h"

#include <cerrno>
#include <vector>

#include "base/memory.h"
#include "base/text.h"
#include "errors/critical_error.h"
#include "errors/error_texts.h"
#include "platform/drives.h"
#include "platform/file_io.h"
#include "screen/grid.h"

namespace {
// The screen as it was each time the program waited for a key.
struct SeenScreen {
    std::vector<std::string> rows;
    std::vector<Cell> cells;
};
std::vector<SeenScreen> seenScreens;

void recordScreen(bool wait) {
    if (wait) {
        SeenScreen seen;
        for (int r = 1; r <= 25; ++r) seen.rows.push_back(rowText(r));
        seen.cells.assign(screenGrid, screenGrid + screenCells);
        seenScreens.push_back(seen);
    }
}

void fillPattern() {
    for (int i = 0; i < screenCells; ++i) screenGrid[i] = Cell{char32_t(U'a' + i % 26), uint8_t(i % 251)};
}

std::vector<Cell> gridCopy() { return std::vector<Cell>(screenGrid, screenGrid + screenCells); }

std::string dashes(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "─";
    return out;
}

// A row of the box with text starting at the given column.
std::string boxLine(int column, std::string_view text) {
    return "│" + padRight(std::string(size_t(column - 16), ' ') + std::string(text), 49) + "│";
}

DeviceError diskError(int err, char drive = 'A', bool writing = false) {
    DeviceError error;
    error.err = err;
    error.drive = drive;
    error.writing = writing;
    error.path = "/media/a/FILE.TXT";
    return error;
}

class CriticalError : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        seenScreens.clear();
        watchKeyReads(recordScreen);
    }
    // The box's row r as the user saw it at the first key wait.
    std::string boxRow(int row, int column = 15, int width = 51) const {
        return textMid(seenScreens.at(0).rows.at(size_t(row - 1)), column - 1, width);
    }
};
}  // namespace

TEST_F(CriticalError, BoxOverTheScreenThenTheScreenBack) {
    fillPattern();
    auto before = gridCopy();
    int64_t freeBefore = freeMemory();
    press("R");
    EXPECT_EQ(criticalErrorBox(diskError(ENOMEDIUM)), DeviceAnswer::retry);
    ASSERT_EQ(seenScreens.size(), 1u);
    EXPECT_EQ(boxRow(15), "┌" + dashes(18) + "Critical Error" + dashes(17) + "┐");
    EXPECT_EQ(boxRow(16), boxLine(20, dosErrorText(21)));
    EXPECT_EQ(boxRow(17), boxLine(20, "Temporary situation drive A: files area "));
    EXPECT_EQ(boxRow(18), boxLine(24, " I)gnore R)etry A)bort F)ail ? "));
    EXPECT_EQ(boxRow(19), boxLine(25, "Suggested Action: User Action"));
    EXPECT_EQ(boxRow(20), "└" + dashes(49) + "┘");
    // Outside the box the screen was untouched while it was up.
    for (int i = 0; i < screenCells; ++i) {
        int row = i / 80 + 1, column = i % 80 + 1;
        bool inBox = row >= 15 && row <= 20 && column >= 15 && column <= 65;
        if (inBox)
            EXPECT_EQ(seenScreens[0].cells[size_t(i)].attr, 0x0F) << row << "," << column;
        else
            EXPECT_EQ(seenScreens[0].cells[size_t(i)], before[size_t(i)]) << row << "," << column;
    }
    EXPECT_EQ(gridCopy(), before);
    EXPECT_EQ(freeMemory(), freeBefore);
    EXPECT_FALSE(cursorShown);
}

TEST_F(CriticalError, AnswersInEitherCaseAndOtherKeysAreIgnored) {
    struct Case {
        const char* keys;
        DeviceAnswer answer;
        bool cursorAfter;
    };
    const Case cases[] = {
        {"I", DeviceAnswer::ignore, false}, {"i", DeviceAnswer::ignore, false}, {"R", DeviceAnswer::retry, false},
        {"xr", DeviceAnswer::retry, false}, {"F", DeviceAnswer::fail, true},    {"f", DeviceAnswer::fail, true},
        {"A", DeviceAnswer::abort, true},   {"q a", DeviceAnswer::abort, true},
    };
    for (const Case& c : cases) {
        cursorShown = false;
        press(c.keys);
        EXPECT_EQ(criticalErrorBox(diskError(ENOMEDIUM)), c.answer) << c.keys;
        EXPECT_EQ(cursorShown, c.cursorAfter) << c.keys;
        EXPECT_EQ(scriptedKeysLeft(), 0) << c.keys;
    }
}

TEST_F(CriticalError, ExtendedKeysAreNoAnswer) {
    // PgUp's scan code is "I", Ins's is "R": neither answers the box.
    press(PgUp, Ins, Esc, Enter, "f");
    EXPECT_EQ(criticalErrorBox(diskError(ENOMEDIUM)), DeviceAnswer::fail);
    EXPECT_EQ(scriptedKeysLeft(), 0);
}

TEST_F(CriticalError, NoMemoryForTheScreenAnswersFailWithoutABox) {
    fillPattern();
    auto before = gridCopy();
    memoryBudget = memoryInUse + 4003;
    EXPECT_EQ(criticalErrorBox(diskError(ENOMEDIUM)), DeviceAnswer::fail);
    EXPECT_TRUE(seenScreens.empty());
    EXPECT_EQ(gridCopy(), before);
    memoryBudget = memoryInUse + 4004;
    press("R");
    EXPECT_EQ(criticalErrorBox(diskError(ENOMEDIUM)), DeviceAnswer::retry);
}

TEST_F(CriticalError, LinesForEachLinuxError) {
    struct Case {
        int err;
        bool printer, writing;
        int code;
        std::string_view where, action;
    };
    const Case cases[] = {
        {ENOMEDIUM, false, false, 21, "Temporary situation drive A: files area ", "User Action"},
        {ENXIO, false, false, 21, "Hardware Error drive A: files area ", "User Action"},
        {ENODEV, false, true, 21, "Hardware Error drive A: files area ", "User Action"},
        {EROFS, false, true, 19, "Media Error drive A: files area ", "User Action"},
        {EIO, false, false, 30, "Media Error drive A: files area ", "Retry"},
        {EIO, false, true, 29, "Media Error drive A: files area ", "Retry"},
        {EIO, true, true, 29, "Hardware Errorcharacter device LP0     ", "User Action"},
        {ENXIO, true, true, 21, "Temporary situationcharacter device LP0     ", "User Action"},
        {ENOSPC, true, true, 28, "Temporary situationcharacter device LP0     ", "User Action"},
        {EFBIG, false, true, 29, "Out of Resource drive A: files area ", "User Action"},
        {EINVAL, false, false, 31, "Unknown Error drive A: files area ", "Abort"},
    };
    for (const Case& c : cases) {
        DeviceError error = diskError(c.err, 'A', c.writing);
        error.printer = c.printer;
        if (c.printer) error.path = "/dev/usb/lp0";
        CriticalErrorLines lines = criticalErrorLines(error);
        EXPECT_EQ(lines.error, dosErrorText(c.code)) << c.err;
        EXPECT_EQ(lines.where, c.where) << c.err << " printer " << c.printer;
        EXPECT_EQ(lines.action, "Suggested Action: " + std::string(c.action)) << c.err;
    }
}

TEST_F(CriticalError, WhereTheErrorHappened) {
    DeviceError error = diskError(EIO, 0);
    // A --drive letter whose directory holds the path.
    setGivenDrives({{'B', dir + "/disk"}, {'C', dir}});
    error.path = dir + "/disk/sub/FILE.ARC";
    EXPECT_EQ(criticalErrorLines(error).where, "Media Error drive B: files area ");
    error.path = dir + "/diskette/X";  // a name that only starts alike
    EXPECT_EQ(criticalErrorLines(error).where, "Media Error drive C: files area ");
    error.directory = true;
    EXPECT_EQ(criticalErrorLines(error).where, "Media Error drive C: disk directory area ");
    // A caller that knows its drive says so.
    error.drive = 'E';
    EXPECT_EQ(criticalErrorLines(error).where, "Media Error drive E: disk directory area ");
    error.drive = 0;
    // On no drive at all: the name, cut to stay inside the box.
    setGivenDrives({});
    error.directory = false;
    error.path = "CATALOG.CAT";
    EXPECT_EQ(criticalErrorLines(error).where, "Media Error file CATALOG.CAT");
    error.err = ENOMEDIUM;
    error.path = "/x/" + std::string(100, 'n');
    std::string where = criticalErrorLines(error).where;
    EXPECT_EQ(textLength(where), 47);
    EXPECT_EQ(where.substr(0, 25), "Temporary situation file ");
    // A name with an escape sequence is shown, not obeyed.
    error.path =
        "/x/a\x1b]0;pwned\x07"
        "b";
    EXPECT_EQ(criticalErrorLines(error).where, "Temporary situation file a?]0;pwned?b");
}
