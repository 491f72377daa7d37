// The built program in a real terminal: tmux runs it, the tests type keys and
// read back what the pane shows, colours included.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/settings.h"
#include "catalog/defaults_file.h"
#include "harness.h"
#include "tmux_session.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace e2e;

// One cell of the pane as an SGR-aware reader sees it. Colours are ANSI
// numbers 0-15; -1 is the terminal's default.
struct PaneCell {
    std::string ch = " ";
    int fg = -1, bg = -1;
    bool bold = false, blink = false, reverse = false;
};
using PaneRow = std::vector<PaneCell>;

void applySgr(const std::vector<int>& params, PaneCell& pen) {
    for (size_t i = 0; i < params.size(); ++i) {
        int p = params[i];
        if (p == 0)
            pen = PaneCell{};
        else if (p == 1)
            pen.bold = true;
        else if (p == 5)
            pen.blink = true;
        else if (p == 7)
            pen.reverse = true;
        else if (p == 22)
            pen.bold = false;
        else if (p == 25)
            pen.blink = false;
        else if (p == 27)
            pen.reverse = false;
        else if (p >= 30 && p <= 37)
            pen.fg = p - 30;
        else if (p == 39)
            pen.fg = -1;
        else if (p >= 40 && p <= 47)
            pen.bg = p - 40;
        else if (p == 49)
            pen.bg = -1;
        else if (p >= 90 && p <= 97)
            pen.fg = p - 90 + 8;
        else if (p >= 100 && p <= 107)
            pen.bg = p - 100 + 8;
        else if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5) {
            (p == 38 ? pen.fg : pen.bg) = params[i + 2];
            i += 2;
        }
    }
}

// Reads capture-pane -e output into rows of cells; the pen carries on from
// row to row as tmux writes it.
std::vector<PaneRow> parsePane(const std::string& text) {
    std::vector<PaneRow> rows(1);
    PaneCell pen;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            rows.emplace_back();
            ++i;
        } else if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
            size_t end = i + 2;
            std::vector<int> params;
            int value = 0;
            bool any = false;
            while (end < text.size() && !std::isalpha(static_cast<unsigned char>(text[end]))) {
                if (text[end] == ';' || text[end] == ':') {
                    params.push_back(any ? value : 0);
                    value = 0;
                    any = false;
                } else if (std::isdigit(static_cast<unsigned char>(text[end]))) {
                    value = value * 10 + (text[end] - '0');
                    any = true;
                }
                ++end;
            }
            params.push_back(any ? value : 0);
            if (end < text.size() && text[end] == 'm') applySgr(params, pen);
            i = end + 1;
        } else {
            size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            PaneCell cell = pen;
            cell.ch = text.substr(i, length);
            rows.back().push_back(cell);
            i += length;
        }
    }
    return rows;
}

class TerminalTest : public TmuxTest {
protected:
    void SetUp() override {
        if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
        openSession("nelox-e2e-",
                    "set -g default-terminal tmux-256color\n"
                    "set -g status off\n"
                    "set -g escape-time 0\n");
    }

    // Starts nelox in a pane of the given size. When it ends, its status and
    // whether the terminal modes came back as they were go to files, and the
    // pane stays open without printing anything.
    void start(int width, int height, const std::string& arguments = "", const std::string& env = "") {
        startSession("before=$(stty -g); env LANG=C.UTF-8 " + env + " '" NELOX_BINARY "' " + arguments +
                         "; s=$?; after=$(stty -g); [ \"$before\" = \"$after\" ] && echo sane > sane; "
                         "echo $s > status; exec sleep 600",
                     width, height);
    }

    std::vector<PaneRow> cells() { return parsePane(colouredScreen()); }

    // The exit status once the program has ended; -1 after the timeout.
    int waitForStatus(std::chrono::milliseconds timeout = 15s) {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            std::ifstream in(dir / "status");
            int status;
            if (in >> status) return status;
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }

    // From the title screen (when shown) through the first load dialog to the menu.
    void reachMainMenu(bool title = true) {
        if (title) {
            ASSERT_TRUE(waitFor("Notice:")) << screen();
            keys("x");
        }
        ASSERT_TRUE(waitFor("Read Catalog from disk")) << screen();
        keys("Escape");
        ASSERT_TRUE(waitFor("<ESC> to quit")) << screen();
    }
};

constexpr int ansiYellow = 11, ansiLightGreen = 10, ansiCyan = 6, ansiLightRed = 9, ansiBlack = 0;

TEST_F(TerminalTest, FromTheTitleScreenToTheExit) {
    start(80, 25);
    ASSERT_TRUE(waitFor("Notice:")) << screen();
    EXPECT_NE(row(3).find("Version"), std::string::npos) << screen();
    keys("x");
    ASSERT_TRUE(waitFor("Read Catalog from disk")) << screen();
    keys("Escape");
    ASSERT_TRUE(waitFor("<ESC> to quit")) << screen();

    EXPECT_EQ(row(2).substr(59, 10), "Mem Free: ");
    EXPECT_EQ(row(23), "  View  Update  Delete-volumes  Set-defaults");
    EXPECT_EQ(row(24), "  Read  Write                                                   <ESC> to quit");
    std::vector<PaneRow> pane = cells();
    ASSERT_GE(pane.size(), 24u);
    auto checkMenuRow = [&](int number, std::initializer_list<int> highlights) {
        const PaneRow& r = pane[size_t(number - 1)];
        ASSERT_GE(r.size(), 44u);
        for (size_t column = 1; column <= r.size(); ++column) {
            bool high = std::find(highlights.begin(), highlights.end(), int(column)) != highlights.end();
            const PaneCell& cell = r[column - 1];
            EXPECT_EQ(cell.bg, ansiCyan) << number << "," << column;
            if (cell.ch != " ") { EXPECT_EQ(cell.fg, high ? ansiYellow : ansiLightGreen) << number << "," << column; }
        }
    };
    checkMenuRow(23, {3, 9, 17, 33});
    checkMenuRow(24, {3, 9, 65, 66, 67, 68, 69});

    keys("Escape");
    ASSERT_TRUE(waitFor("EXIT TO DOS")) << screen();
    pane = cells();
    const PaneRow& title = pane[10];
    ASSERT_GE(title.size(), 44u);
    EXPECT_TRUE(title[33].blink);
    EXPECT_TRUE(title[43].blink);
    EXPECT_FALSE(title[26].blink);

    keys("Escape");  // ignored in the exit box
    std::this_thread::sleep_for(300ms);
    EXPECT_NE(screen().find("Confirm: (Y/N)?"), std::string::npos);
    keys("n");
    ASSERT_TRUE(waitFor("  View  Update")) << screen();
    EXPECT_EQ(screen().find("EXIT TO DOS"), std::string::npos);
    keys("Escape");
    ASSERT_TRUE(waitFor("EXIT TO DOS")) << screen();
    keys("y");

    EXPECT_EQ(waitForStatus(), 0);
    EXPECT_TRUE(fs::exists(dir / "sane")) << "the terminal modes were not restored";
    std::string after = screen();
    EXPECT_EQ(after.find_first_not_of(" \n"), std::string::npos) << after;
    EXPECT_TRUE(cursorVisible());
}

TEST_F(TerminalTest, DefaultsFileWithoutTitleGoesStraightToTheLoadDialog) {
    resetSettings();
    settings.titleScreen = false;
    ASSERT_TRUE(writeDefaults((dir / "NELOX.DEF").string()).ok());
    resetSettings();
    start(80, 25);
    ASSERT_TRUE(waitFor("Read Catalog from disk")) << screen();
    EXPECT_EQ(screen().find("Notice:"), std::string::npos);
    keys("Escape");
    ASSERT_TRUE(waitFor("<ESC> to quit")) << screen();
    keys("Escape y");
    EXPECT_EQ(waitForStatus(), 0);
}

TEST_F(TerminalTest, SmallTerminalAsksToBeEnlarged) {
    start(70, 20);
    ASSERT_TRUE(waitFor("enlarge")) << screen();
    EXPECT_EQ(screen().find("Notice:"), std::string::npos);
    keys("x");  // dropped: nothing can be seen yet
    commandOutput(tmux() + " resize-window -t main -x 80 -y 25");
    reachMainMenu();
    EXPECT_EQ(row(2).substr(59, 10), "Mem Free: ");

    commandOutput(tmux() + " resize-window -t main -x 78 -y 25");
    ASSERT_TRUE(waitFor("enlarge")) << screen();
    commandOutput(tmux() + " resize-window -t main -x 100 -y 30");
    ASSERT_TRUE(waitFor("<ESC> to quit")) << screen();
    EXPECT_EQ(row(23), "  View  Update  Delete-volumes  Set-defaults");
    keys("Escape y");
    EXPECT_EQ(waitForStatus(), 0);
}

TEST_F(TerminalTest, LowMemoryBlinksInLightRed) {
    // An 8-colour terminal shows light red as bold red.
    start(80, 25, "--memory 9999", "TERM=screen");
    reachMainMenu();
    std::vector<PaneRow> pane = cells();
    const PaneRow& memory = pane[1];
    ASSERT_GE(memory.size(), 72u) << screen();
    EXPECT_FALSE(memory[59].blink);
    for (size_t column = 70; column <= 73; ++column) {
        const PaneCell& digit = memory[column - 1];
        ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(digit.ch[0]))) << row(2);
        EXPECT_TRUE(digit.blink) << column;
        EXPECT_EQ(digit.fg, ansiLightRed & 7);
        EXPECT_TRUE(digit.bold);
        EXPECT_TRUE(digit.bg == ansiBlack || digit.bg == -1);
    }
    keys("Escape y");
    EXPECT_EQ(waitForStatus(), 0);
}

TEST_F(TerminalTest, WithoutColourBarsShowReversed) {
    start(80, 25, "", "NO_COLOR=1");
    reachMainMenu();
    std::vector<PaneRow> pane = cells();
    const PaneRow& menu = pane[22];
    ASSERT_GE(menu.size(), 44u);
    EXPECT_TRUE(menu[0].reverse);
    EXPECT_TRUE(menu[2].reverse && menu[2].bold);   // V
    EXPECT_TRUE(menu[3].reverse && !menu[3].bold);  // i
    EXPECT_EQ(menu[2].fg, -1);
    keys("Escape y");
    EXPECT_EQ(waitForStatus(), 0);
}

TEST_F(TerminalTest, UsageErrorsEndWithStatus2) {
    for (const char* arguments : {"--bogus", "--memory lots", "--drive 7=/x"}) {
        std::string command = std::string("'" NELOX_BINARY "' ") + arguments + " >/dev/null 2>&1 </dev/null";
        int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << arguments;
    }
    std::string message =
        commandOutput(std::string("'" NELOX_BINARY "' --bogus 2>&1 >/dev/null </dev/null; true").c_str());
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
}

// A terminal type the system does not know, or one that cannot show a
// screen, is named as the cause, shown and not obeyed, with the way out.
TEST_F(TerminalTest, UnknownTerminalTypeIsNamed) {
    struct Case {
        const char* term;
        const char* said;
    };
    const Case cases[] = {
        {"no-such-term\x1b]0;owned\x07",
         "nelox: unknown terminal type 'no-such-term?]0;owned?' (TERM); "
         "set a known one, for example: TERM=xterm-256color nelox\n"},
        {"",
         "nelox: the terminal type is not set (TERM is empty); set a known one, for example: "
         "TERM=xterm-256color nelox\n"},
        // Known, but it cannot place the cursor (an editor's shell buffer).
        {"dumb",
         "nelox: the terminal type 'dumb' (TERM) cannot move the cursor; Nelox needs a full-screen "
         "terminal, for example: TERM=xterm-256color nelox\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        TearDown();
        SetUp();
        std::ofstream(dir / "term") << c.term;
        startSession("TERM=\"$(cat term)\" '" NELOX_BINARY "' 2>said; echo $? > status; exec sleep 600");
        EXPECT_EQ(waitForStatus(), 1);
        EXPECT_EQ(fileBytes((dir / "said").string()), c.said);
    }
}

}  // namespace

namespace {

// A paste arrives in one burst, with its markers; the prompt that opens
// empties the type-ahead, which must not take the paste with it.
TEST_F(TerminalTest, PastedTextReachesTheLineEditorWhole) {
    start(80, 25);
    ASSERT_TRUE(waitFor("Notice:")) << screen();
    keys("x");
    ASSERT_TRUE(waitFor("Read Catalog from disk")) << screen();
    commandOutput(tmux() + " set-buffer -- pasted.cat");
    commandOutput(tmux() + " paste-buffer -p -t main");
    ASSERT_TRUE(waitFor("--> pasted.cat")) << screen();
    keys("Enter");
    ASSERT_TRUE(waitFor("New File? (Y/N)")) << screen();
    keys("y");
    ASSERT_TRUE(waitFor("<ESC> to quit")) << screen();
    keys("Escape y");
    EXPECT_EQ(waitForStatus(), 0);
}

}  // namespace
