// The Os-shell command in a real terminal: the browser hands the terminal to
// the user's shell and gets its screen back unchanged afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "harness.h"
#include "tmux_session.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace e2e;

class ShellInTerminalTest : public TmuxTest {
protected:
    void SetUp() override {
        if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
        openSession("nelox-shell-",
                    "set -g default-terminal tmux-256color\nset -g status off\n"
                    "set -g escape-time 0\n");
        std::ofstream(dir / "CATALOG.CAT", std::ios::binary)
            << "24        0 0 FFTDISK1:\r\n0        0 0 TFT\r\nDISK1:\r\n"
               "32     1536 5287 FTFA.TXT\r\n32     1536 5287 FFFB.TXT\r\n";
    }
    void start(const std::string& shell) {
        startSession("echo OLD-SCREEN-TEXT; env LANG=C.UTF-8 SHELL=" + shellQuote(shell) +
                     " '" NELOX_BINARY "'; exec sleep 600");
    }
    // Title screen, the catalog loaded by the first dialog, then View.
    void reachBrowser() {
        ASSERT_TRUE(waitFor("Notice:")) << screen();
        keys("x");
        ASSERT_TRUE(waitFor("Read Catalog from disk")) << screen();
        keys("Enter");
        ASSERT_TRUE(waitFor("<ESC> to quit")) << screen();
        keys("v");
        ASSERT_TRUE(waitFor("Entries: 2")) << screen();
        keys("Down");
        std::this_thread::sleep_for(300ms);
    }
    // The screen after typed keys has settled.
    std::string settled() {
        std::string last = colouredScreen();
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(100ms);
            std::string now = colouredScreen();
            if (now == last) return now;
            last = now;
        }
        return last;
    }
};

TEST_F(ShellInTerminalTest, ExitFromTheShellBringsTheBrowserBackUnchanged) {
    start("/bin/sh");
    reachBrowser();
    std::string before = settled();
    ASSERT_NE(before.find("B.TXT"), std::string::npos) << before;
    keys("o");
    ASSERT_TRUE(waitFor("Type <EXIT> to return to Nelox")) << screen();
    keys("'echo shell-output-here' Enter");
    ASSERT_TRUE(waitFor("shell-output-here")) << screen();
    keys("exit Enter");
    ASSERT_TRUE(waitFor("Entries: 2")) << screen();
    EXPECT_EQ(settled(), before);
    EXPECT_FALSE(cursorVisible());
    // The browser still takes its keys.
    keys("Escape");
    EXPECT_TRUE(waitFor("<ESC> to quit")) << screen();
}

// The shell gets the program's screen: cleared in the screen colours, the
// hint centred on row 1 in light red, the shell's prompt beneath it.
TEST_F(ShellInTerminalTest, ShellScreenShowsTheHintOnTheClearedScreen) {
    start("/bin/sh");
    reachBrowser();
    keys("o");
    ASSERT_TRUE(waitFor("Type <EXIT> to return to Nelox")) << screen();
    keys("'echo shell-output-here' Enter");
    ASSERT_TRUE(waitFor("shell-output-here")) << screen();
    std::string shown = screen();
    EXPECT_EQ(row(1), std::string(25, ' ') + "Type <EXIT> to return to Nelox") << shown;
    EXPECT_EQ(row(2).find("echo shell-output-here"), 2u) << shown;  // after dash's "# " or "$ "
    EXPECT_EQ(shown.find("OLD-SCREEN-TEXT"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Entries"), std::string::npos) << shown;
    std::string firstRow = colouredScreen().substr(0, colouredScreen().find('\n'));
    EXPECT_NE(firstRow.find("\x1b[91m"), std::string::npos) << firstRow;
    EXPECT_LT(firstRow.find("\x1b[91m"), firstRow.find("Type <EXIT>")) << firstRow;
    keys("exit Enter");
    EXPECT_TRUE(waitFor("Entries: 2")) << screen();
}

TEST_F(ShellInTerminalTest, ShellThatCannotStartLeavesTheBrowserAsItWas) {
    start((dir / "no-such-shell").string());
    reachBrowser();
    std::string before = settled();
    keys("o");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(settled(), before);
    EXPECT_FALSE(cursorVisible());
}

// Printing to a FIFO that nobody reads: the program waits a few seconds
// for it, showing that Esc aborts; then it is not ready. Esc and SIGTERM
// work while it waits.
class PrintToAStalledPrinter : public ShellInTerminalTest {
protected:
    void SetUp() override {
        ShellInTerminalTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(mkfifo((dir / "lp0").c_str(), 0600), 0);
        startSession("env LANG=C.UTF-8 '" NELOX_BINARY "' --printer lp0; echo $? > status; exec sleep 600");
        reachBrowser();
    }
    // P, then Y in the Print Catalog box: the print starts and waits.
    void printToThePrinter() {
        keys("p");
        ASSERT_TRUE(waitFor("Is printer ready?")) << screen();
        keys("y");
        ASSERT_TRUE(waitFor("press <ESC> to abort printing")) << screen();
        EXPECT_NE(screen().find("Printing..."), std::string::npos) << screen();
    }
};

TEST_F(PrintToAStalledPrinter, NoReaderShowsTheBoxAndFailGoesBackToTheBrowser) {
    printToThePrinter();
    ASSERT_TRUE(waitFor("Critical Error")) << screen();
    std::string box = screen();
    EXPECT_NE(box.find("Disk drive not ready"), std::string::npos) << box;
    EXPECT_NE(box.find("character device LP0"), std::string::npos) << box;
    EXPECT_NE(box.find("I)gnore R)etry A)bort F)ail ?"), std::string::npos) << box;
    keys("f");
    EXPECT_TRUE(waitFor("Display-dir")) << screen();
    EXPECT_EQ(screen().find("Critical Error"), std::string::npos) << screen();
}

TEST_F(PrintToAStalledPrinter, EscAbortsThePrintWhileItWaits) {
    printToThePrinter();
    keys("Escape");
    ASSERT_TRUE(waitFor("Display-dir")) << screen();
    EXPECT_EQ(screen().find("Critical Error"), std::string::npos) << screen();
    // The browser takes its keys again.
    keys("Escape");
    EXPECT_TRUE(waitFor("<ESC> to quit")) << screen();
}

TEST_F(PrintToAStalledPrinter, SigtermEndsTheProgramWhileItWaits) {
    printToThePrinter();
    std::string pane = commandOutput(tmux() + " display -p -t main '#{pane_pid}'");
    std::string children = fileBytes("/proc/" + std::to_string(std::atoi(pane.c_str())) + "/task/" +
                                     std::to_string(std::atoi(pane.c_str())) + "/children");
    ASSERT_EQ(kill(pid_t(std::atoi(children.c_str())), SIGTERM), 0);
    for (int i = 0; i < 200 && fileBytes((dir / "status").string()).empty(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fileBytes((dir / "status").string()), "143\n");
}

}  // namespace
