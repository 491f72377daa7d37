// F1 in a real terminal: on every screen the help box comes up over the
// screen, and Esc or F1 brings back exactly what was there, colours included.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tmux_session.h"

namespace {
using namespace std::chrono_literals;
using namespace e2e;

class HelpInTerminalTest : public TmuxTest {
protected:
    void SetUp() override {
        if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
        openSession("nelox-help-",
                    "set -g default-terminal tmux-256color\nset -g status off\n"
                    "set -g escape-time 0\n");
        std::ofstream(dir / "CATALOG.CAT", std::ios::binary)
            << "24        0 0 FFTDISK1:\r\n0        0 0 TFT\r\nDISK1:\r\n"
               "32     1536 5287 FTFA.TXT\r\n32     1536 5287 FFFB.TXT\r\n";
        startSession("env LANG=C.UTF-8 '" NELOX_BINARY "'; exec sleep 600");
        ASSERT_TRUE(waitFor("Notice:")) << screen();
        keys("x");
        ASSERT_TRUE(waitFor("Read Catalog from disk")) << screen();
        keys("Enter");
        ASSERT_TRUE(waitFor("<ESC> to quit")) << screen();
    }

    // Waits for the screen to settle after it shows marker.
    std::string settledScreen(const std::string& marker) {
        EXPECT_TRUE(waitFor(marker)) << screen();
        std::string last = colouredScreen();
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(50ms);
            std::string now = colouredScreen();
            if (now == last) return now;
            last = now;
        }
        return last;
    }

    // Polls until the line numbered number contains text (a resize reaches
    // the program late on a loaded machine).
    bool rowShows(int number, const std::string& text) {
        auto until = std::chrono::steady_clock::now() + waitTimeout;
        while (row(number).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    bool comesBackTo(const std::string& before) {
        for (int i = 0; i < 100; ++i) {
            if (colouredScreen() == before) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // F1 on the screen that shows marker brings up title; closing (Escape
    // or F1) restores the screen.
    void helpComesAndGoes(const std::string& marker, const std::string& title, const std::string& closing = "Escape") {
        std::string before = settledScreen(marker);
        keys("F1");
        EXPECT_TRUE(waitFor(title)) << screen();
        EXPECT_TRUE(waitFor("Esc or F1 closes this help")) << screen();
        keys(closing);
        EXPECT_TRUE(comesBackTo(before)) << title << "\n" << screen();
    }
};

// Esc followed at once by another key reads as Alt+key to the terminal, so
// every Escape waits for the screen it leads to.
TEST_F(HelpInTerminalTest, EveryScreenGetsItsHelpAndComesBackExactly) {
    const std::string menu = "<ESC> to quit", browser = "Next-find", settings = "Default catalog:";
    auto escapeTo = [&](const std::string& marker) {
        keys("Escape");
        ASSERT_TRUE(waitFor(marker)) << screen();
        std::this_thread::sleep_for(100ms);
    };
    helpComesAndGoes(menu, "Help: Main menu");
    keys("u");
    helpComesAndGoes("Read disks into catalog", "Help: Update", "F1");
    escapeTo(menu);
    keys("d");
    helpComesAndGoes("Delete volume", "Help: Delete volumes");
    escapeTo(menu);
    keys("s");
    helpComesAndGoes(settings, "Help: Set defaults");
    keys("c");
    helpComesAndGoes("use arrows", "Help: Colours");
    escapeTo(settings);
    keys("p");
    helpComesAndGoes("<C>lear item", "Help: Print layout");
    escapeTo(settings);
    keys("m");
    helpComesAndGoes("Include-list", "Help: Masks");
    escapeTo(settings);
    escapeTo(menu);
    keys("v");
    helpComesAndGoes(browser, "Help: Browser");
    keys("f");
    helpComesAndGoes("search Filenames", "Help: Find");
    escapeTo(browser);
    keys("s");
    helpComesAndGoes("Sort on which field", "Help: Sort");
    escapeTo(browser);
    keys("p");
    helpComesAndGoes("Print Catalog", "Help: Print");
    escapeTo(browser);
    keys("c");
    helpComesAndGoes("Comments:", "Help: Comment");
    escapeTo(browser);
    keys("l");
    helpComesAndGoes("Comment contains", "Help: Locate");
    keys("Enter");
    helpComesAndGoes("Hits: 2", "Help: Locate result", "F1");
    escapeTo(browser);
    escapeTo(menu);
}

// The result fills the terminal and follows its size both ways; leaving
// Locate brings back the 80 x 25 screen it was opened from.
TEST_F(HelpInTerminalTest, LocateFollowsTheTerminalSize) {
    keys("l");
    ASSERT_TRUE(waitFor("Comment contains")) << screen();
    keys("Enter");
    ASSERT_TRUE(waitFor("Hits: 2")) << screen();
    ASSERT_TRUE(waitFor("<ESC> to exit")) << screen();
    EXPECT_EQ(row(23).substr(0, 16), "  <ENTER> open  ");
    commandOutput(tmux() + " resize-window -t main -x 132 -y 43");
    ASSERT_TRUE(rowShows(42, "<ESC> to exit")) << screen();
    EXPECT_EQ(row(41).substr(0, 16), "  <ENTER> open  ") << screen();
    EXPECT_EQ(row(42).size(), 132u);
    commandOutput(tmux() + " resize-window -t main -x 90 -y 30");
    ASSERT_TRUE(rowShows(28, "<ENTER> open")) << screen();
    EXPECT_EQ(row(28).substr(0, 16), "  <ENTER> open  ") << screen();
    EXPECT_EQ(row(41), "");
    keys("Escape");
    ASSERT_TRUE(rowShows(24, "  Read  Write  ")) << screen();
    EXPECT_EQ(row(24).substr(0, 15), "  Read  Write  ");
    EXPECT_EQ(row(28), "") << screen();
}

}  // namespace
