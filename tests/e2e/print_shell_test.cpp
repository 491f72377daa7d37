// The Os-shell command in a real terminal: the browser hands the terminal to
// the user's shell and gets its screen back unchanged afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tmux_session.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace e2e;

class ShellInTerminalTest : public TmuxTest {
protected:
    void SetUp() override {
        if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
        openSession("nelox-shell-", "set -g default-terminal tmux-256color\nset -g status off\n"
                                    "set -g escape-time 0\n");
        std::ofstream(dir / "CATALOG.CAT", std::ios::binary)
            << "24        0 0 FFTDISK1:\r\n0        0 0 TFT\r\nDISK1:\r\n"
               "32     1536 5287 FTFA.TXT\r\n32     1536 5287 FFFB.TXT\r\n";
    }
    void start(const std::string& shell) {
        startSession("echo OLD-SCREEN-TEXT; env LANG=C.UTF-8 SHELL=" + shellQuote(shell) + " '" NELOX_BINARY
                     "'; exec sleep 600");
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

}  // namespace
