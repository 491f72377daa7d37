// Every end of the program: normal, fatal errors, signals, crashes.
#include "harness.h"

#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <vector>

#include "base/memory.h"
#include "base/text.h"
#include "catalog/catalog_tree.h"
#include "errors/critical_error.h"
#include "errors/exit_handler.h"
#include "errors/signals.h"
#include "platform/file_io.h"
#include "screen/console.h"
#include "screen/grid.h"

using ::testing::ExitedWithCode;

namespace {
std::vector<std::string> seenRows;  // rows 15-23 at the key wait

void recordRows(bool wait) {
    if (wait) {
        seenRows.clear();
        for (int r = 15; r <= 23; ++r) seenRows.push_back(rowText(r));
    }
}

std::string boxLine(int column, std::string_view text) {
    return "│" + padRight(std::string(size_t(column - 16), ' ') + std::string(text), 49) + "│";
}

std::string dashes(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "─";
    return out;
}

[[gnu::noinline]] void throwBadAlloc() { throw std::bad_alloc(); }
// An exception that reaches a noexcept frame ends in std::terminate.
void throwThroughNoexcept() noexcept { throwBadAlloc(); }

class ExitHandling : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        seenRows.clear();
        watchKeyReads(recordRows);
    }
};
}  // namespace

TEST_F(ExitHandling, FatalErrorBoxRows) {
    for (int i = 0; i < screenCells; ++i) screenGrid[i] = Cell{U'#', 0x1E};
    press("x");
    showFatalErrorBox(101);
    ASSERT_EQ(seenRows.size(), 9u);
    auto row = [](int r) { return textMid(seenRows[size_t(r - 15)], 14, 51); };
    EXPECT_EQ(row(15), "┌" + dashes(18) + "Fatal  Error" + dashes(19) + "┐");
    EXPECT_EQ(row(16), boxLine(25, "Disk write error - Disk Full ?"));
    EXPECT_EQ(row(17), boxLine(22, "If you are unable to correct the error"));
    EXPECT_EQ(row(18), boxLine(22, "Please report the error and exact"));
    EXPECT_EQ(row(19), boxLine(22, "circumstances when it occurred to us."));
    EXPECT_EQ(row(20), boxLine(28, " Press a key to continue "));
    EXPECT_EQ(row(21), boxLine(16, ""));
    EXPECT_EQ(row(22), boxLine(30, "Run time error 101"));
    EXPECT_EQ(row(23), "└" + dashes(49) + "┘");
    EXPECT_EQ(textMid(seenRows[0], 0, 14), std::string(14, '#'));
    // After the key the screen is as it was at the error.
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(rowText(r), std::string(80, '#')) << r;
    EXPECT_EQ(attrAt(16, 30), 0x1E);
}

TEST_F(ExitHandling, UnknownCodeAndAnExtendedKey) {
    press(F10);
    showFatalErrorBox(99);
    ASSERT_EQ(seenRows.size(), 9u);
    EXPECT_EQ(textMid(seenRows[1], 14, 51), boxLine(32, "Unknown Error # "));
    EXPECT_EQ(textMid(seenRows[7], 14, 51), boxLine(30, "Run time error 99"));
    EXPECT_EQ(queuedKeyCount(), 0);  // both halves of the key were taken
}

TEST_F(ExitHandling, FatalBoxWithoutMemoryStillReports) {
    memoryBudget = memoryInUse + 100;
    press("x");
    showFatalErrorBox(203);
    EXPECT_EQ(textMid(seenRows[1], 14, 51), boxLine(33, "Heap overflow"));
    // Nothing to put back: the box stays until the program has ended.
    EXPECT_EQ(textAt(15, 34, 12), "Fatal  Error");
    EXPECT_EQ(freeMemory(), 100);
}

TEST_F(ExitHandling, ExitStatuses) {
    EXPECT_EXIT(endProgram(0), ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            press("x");
            fatalError(101);
        },
        ExitedWithCode(101), "Run time error 101: Disk write error - Disk Full \\?");
}

TEST_F(ExitHandling, EndRestoresCursorColoursAndTheDeviceHandler) {
    EXPECT_EXIT(
        {
            installErrorHandlers();
            if (cursorShown || deviceErrorHandler != criticalErrorBox) std::_Exit(1);
            textAttr = 0x1E;
            std::atexit([] {
                bool restored = cursorShown && textAttr == 7 && currentAttr == 7 && deviceErrorHandler == nullptr;
                std::_Exit(restored ? 42 : 1);
            });
            endProgram(0);
        },
        ExitedWithCode(42), "");
}

TEST_F(ExitHandling, EscapingExceptionsBecomeFatalErrors) {
    struct Case {
        int (*body)(int, char**);
        int code;
    };
    const Case cases[] = {
        {[](int, char**) -> int { throw std::bad_alloc(); }, 203},
        {[](int, char**) -> int { return int(std::string("ab").at(5)); }, 201},
        {[](int, char**) -> int { throw std::overflow_error("x"); }, 205},
        {[](int, char**) -> int { throw 7; }, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                press("x");
                runGuarded(c.body, 0, nullptr);
            },
            ExitedWithCode(c.code), "Run time error")
            << c.code;
    }
    EXPECT_EQ(runGuarded([](int argc, char**) { return argc + 1; }, 4, nullptr), 5);
}

TEST_F(ExitHandling, UncaughtExceptionElsewhereIsFatalToo) {
    EXPECT_EXIT(
        {
            installErrorHandlers();
            press("x");
            throwThroughNoexcept();
        },
        ExitedWithCode(203), "Heap overflow");
}

TEST_F(ExitHandling, SignalsWaitForASafePoint) {
    struct Case {
        int sig;
        int status;
    };
    for (Case c : {Case{SIGINT, 130}, Case{SIGHUP, 129}, Case{SIGTERM, 143}}) {
        EXPECT_EXIT(
            {
                installErrorHandlers();
                std::raise(c.sig);
                // Still running: the handler only noted the signal.
                if (pendingSignal != c.sig) std::_Exit(1);
                handlePendingSignal();
                std::_Exit(2);
            },
            ExitedWithCode(c.status), "")
            << c.sig;
    }
}

// SIGHUP ignored when the program started (nohup) stays ignored.
TEST_F(ExitHandling, SighupIgnoredAtTheStartStaysIgnored) {
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            installErrorHandlers();
            std::raise(SIGHUP);
            handlePendingSignal();
            std::_Exit(pendingSignal == 0 ? 42 : 1);
        },
        ExitedWithCode(42), "");
}

TEST_F(ExitHandling, NoPendingSignalIsNoEnd) {
    pendingSignal = 0;
    handlePendingSignal();
    SUCCEED();
}

TEST_F(ExitHandling, CrashesEndWithTheirCodes) {
    EXPECT_EXIT(
        {
            installErrorHandlers();
            std::raise(SIGSEGV);
        },
        ExitedWithCode(204), "Run time error 204: Invalid pointer operation");
    EXPECT_EXIT(
        {
            installErrorHandlers();
            std::raise(SIGFPE);
        },
        ExitedWithCode(200), "Run time error 200: Division by zero");
}

namespace {

// A changed catalog outlives a fatal error and a signal in NAME.SAV; when the
// copy cannot be written, the end says so.
TEST_F(ExitHandling, ChangesOutliveTheEnd) {
    catalogFileName = path("WORK.CAT");
    writeFile("WORK.CAT", "untouched");
    CatalogNode* volume = newNode("WORK:");
    volume->attr = 0x18;
    insertChild(volume, catalogRoot);
    catalogChanged = true;
    EXPECT_EXIT(
        {
            press("x");
            runGuarded([](int, char**) -> int { throw std::bad_alloc(); }, 0, nullptr);
        },
        ExitedWithCode(203), "Run time error 203");
    EXPECT_EQ(readFile("WORK.CAT.SAV"), "24        0 0 FFFWORK:\r\n");
    EXPECT_EQ(readFile("WORK.CAT"), "untouched");
}

// When beside the catalog is no place for the copy (a read-only medium), the
// current directory is tried, then the home directory; the end says where
// the copy went and how to load it, or that the changes are lost.
TEST_F(ExitHandling, RescueCopyFindsAPlaceAndSaysWhere) {
    catalogFileName = path("missing-dir/WORK.CAT");
    CatalogNode* volume = newNode("WORK:");
    volume->attr = 0x18;
    insertChild(volume, catalogRoot);
    catalogChanged = true;
    std::filesystem::create_directories(path("home"));
    struct Case {
        bool cwdGone;
        const char* home;
        const char* said;
        const char* written;
    };
    const Case cases[] = {
        {false, "home", "unsaved changes are in /.*/WORK.CAT.SAV; to load them, run: nelox WORK.CAT.SAV",
         "WORK.CAT.SAV"},
        {true, "home", "unsaved changes are in .*/home/WORK.CAT.SAV; to load them, run: nelox .*/home/WORK.CAT.SAV",
         "home/WORK.CAT.SAV"},
        {true, "no-home",
         "could not be written to .*missing-dir/WORK.CAT.SAV, nor to the current or the home "
         "directory: the changes are lost",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        EXPECT_EXIT(
            {
                setenv("HOME", path(c.home).c_str(), 1);
                if (c.cwdGone) {
                    // A directory that no longer exists takes no file, not even from root.
                    std::filesystem::create_directories(path("gone"));
                    if (chdir(path("gone").c_str()) != 0 || rmdir(path("gone").c_str()) != 0) std::_Exit(3);
                }
                installErrorHandlers();
                std::raise(SIGTERM);
                handlePendingSignal();
            },
            ExitedWithCode(143), c.said);
        if (c.written) {
            EXPECT_EQ(readFile(c.written), "24        0 0 FFFWORK:\r\n");
            std::filesystem::remove(path(c.written));
        }
    }
}

// Abort in the critical-error box ends the program: the changes outlive it.
TEST_F(ExitHandling, AbortWithChangesWritesTheRescueCopy) {
    catalogFileName = path("WORK.CAT");
    CatalogNode* volume = newNode("WORK:");
    volume->attr = 0x18;
    insertChild(volume, catalogRoot);
    catalogChanged = true;
    writeFile("A.TXT", "x\n");
    EXPECT_EXIT(
        {
            installErrorHandlers();
            failNextFileOperation(ENOMEDIUM);
            press("A");
            runGuarded([] {
                InputFile file;
                openInput(file, "A.TXT");
                return 0;
            });
            std::_Exit(0);
        },
        ExitedWithCode(255), "unsaved changes are in .*/WORK.CAT.SAV");
    EXPECT_EQ(readFile("WORK.CAT.SAV"), "24        0 0 FFFWORK:\r\n");
}

// A name from NELOX.DEF or the command line reaches standard error shown,
// never obeyed.
TEST_F(ExitHandling, NamesInTheMessageAfterTheEndAreNotObeyed) {
    catalogFileName = path("missing-dir/\x1b]0;owned\x07.CAT");
    catalogChanged = true;
    EXPECT_EXIT(
        {
            installErrorHandlers();
            std::raise(SIGTERM);
            handlePendingSignal();
        },
        ExitedWithCode(143), "/\\?\\]0;owned\\?\\.CAT");
}

}  // namespace
