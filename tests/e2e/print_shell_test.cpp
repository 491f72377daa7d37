// The Os-shell command in a real terminal: the browser hands the terminal to
// the user's shell and gets its screen back unchanged afterwards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

class ShellInTerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        static int count = 0;
        std::string id = std::to_string(getpid()) + "-" + std::to_string(++count);
        socket = "nelox-shell-" + id;
        dir = fs::temp_directory_path() / ("nelox-shell-" + id);
        fs::create_directories(dir);
        std::ofstream(dir / "tmux.conf") << "set -g default-terminal tmux-256color\nset -g status off\n"
                                            "set -g escape-time 0\n";
        std::ofstream(dir / "CATALOG.CAT", std::ios::binary)
            << "24        0 0 FFTDISK1:\r\n0        0 0 TFT\r\nDISK1:\r\n"
               "32     1536 5287 FTFA.TXT\r\n32     1536 5287 FFFB.TXT\r\n";
    }
    void TearDown() override {
        if (socket.empty()) return;
        output(tmux() + " kill-server");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string tmux() const { return "tmux -u -L " + socket + " -f " + quote((dir / "tmux.conf").string()); }
    void start(const std::string& shell) {
        std::string script = "env LANG=C.UTF-8 SHELL=" + quote(shell) + " '" NELOX_BINARY "'; exec sleep 600";
        std::string command =
            tmux() + " new-session -d -s main -x 80 -y 25 -c " + quote(dir.string()) + " " + quote(script);
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    void keys(const std::string& tmuxKeys) { output(tmux() + " send-keys -t main " + tmuxKeys); }
    std::string screen() { return output(tmux() + " capture-pane -p -t main"); }
    std::string colouredScreen() { return output(tmux() + " capture-pane -p -e -t main"); }
    bool cursorVisible() { return output(tmux() + " display-message -p -t main '#{cursor_flag}'") == "1\n"; }
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout = 15s) {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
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
    std::string socket;
    fs::path dir;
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
