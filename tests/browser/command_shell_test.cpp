// The command shell: the user's shell is run without interpretation, waited
// for, and the screen comes back as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>

#include "base/memory.h"
#include "browser/command_shell.h"
#include "harness.h"
#include "screen/console.h"
#include "screen/grid.h"

namespace {

class CommandShellTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        const char* shell = std::getenv("SHELL");
        hadShell = shell != nullptr;
        if (shell) oldShell = shell;
        // A screen worth restoring: text and colours in every row.
        for (int r = 1; r <= 25; ++r)
            writeAt(r, 1, (r * 7) & 0x7F, "row " + std::to_string(r) + " ▒ text »x« " + std::string(size_t(r), '#'));
        placeCursor(5, 9);
        for (int r = 1; r <= 25; ++r) before.push_back(rowText(r) + rowAttrs(r));
    }
    void TearDown() override {
        if (hadShell)
            setenv("SHELL", oldShell.c_str(), 1);
        else
            unsetenv("SHELL");
        ProgramTest::TearDown();
    }
    void writeScript(const std::string& name, const std::string& body) {
        writeFile(name, "#!/bin/sh\n" + body + "\n");
        chmod(path(name).c_str(), 0755);
    }
    void expectScreenAsBefore() {
        for (int r = 1; r <= 25; ++r) EXPECT_EQ(rowText(r) + rowAttrs(r), before[size_t(r - 1)]) << "row " << r;
        EXPECT_FALSE(cursorShown);
    }
    std::vector<std::string> before;
    std::string oldShell;
    bool hadShell = false;
};

TEST_F(CommandShellTest, ShellRunsIsWaitedForAndTheScreenComesBack) {
    // The script gets its own environment and exits non-zero: neither matters.
    writeScript("my shell", "sleep 0.2; echo \"$NELOX_PROBE\" > \"" + path("ran") + "\"; exit 3");
    setenv("SHELL", path("my shell").c_str(), 1);
    setenv("NELOX_PROBE", "inherited", 1);
    int64_t inUse = memoryInUse;
    cursorOn();
    commandShell();
    unsetenv("NELOX_PROBE");
    EXPECT_EQ(readFile("ran"), "inherited\n");
    expectScreenAsBefore();
    EXPECT_EQ(memoryInUse, inUse);
}

TEST_F(CommandShellTest, ShellThatCannotStartLeavesTheScreenAsItWas) {
    // A missing file, a directory, and a value that a shell would split into
    // a command and an argument: none of them runs anything.
    mkdir(path("adir").c_str(), 0755);
    for (std::string shell : {path("missing"), path("adir"), "/bin/touch " + path("touched")}) {
        setenv("SHELL", shell.c_str(), 1);
        commandShell();
        expectScreenAsBefore();
    }
    struct stat st;
    EXPECT_NE(stat(path("touched").c_str(), &st), 0);
}

TEST_F(CommandShellTest, KeyboardSignalsAreTheChildsOnlyWhileItRuns) {
    writeScript("sh1", "kill -INT $PPID; exit 0");
    setenv("SHELL", path("sh1").c_str(), 1);
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    commandShell();  // the Ctrl+C the child sends its parent is ignored
    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    expectScreenAsBefore();
}

// The shell gets the terminal and nothing else the program holds open.
TEST_F(CommandShellTest, TheShellGetsNoOtherDescriptorOfTheProgram) {
    int held = ::open("/dev/null", O_RDONLY);
    ASSERT_GT(held, 2);
    std::string fd = "/proc/$$/fd/" + std::to_string(held);
    writeScript("sh2",
                "[ -e " + fd + " ] && echo leaked > \"" + path("seen") + "\"; echo ran >> \"" + path("seen") + "\"");
    setenv("SHELL", path("sh2").c_str(), 1);
    commandShell();
    ::close(held);
    EXPECT_EQ(readFile("seen"), "ran\n");
    expectScreenAsBefore();
}

}  // namespace
