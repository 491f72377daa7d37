#include "tmux_session.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool haveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

void TmuxTest::openSession(const std::string& prefix, const std::string& config) {
    // Unique per process and per session, so parallel test runs never meet.
    static int count = 0;
    socket = prefix + std::to_string(getpid()) + "-" + std::to_string(++count);
    dir = fs::temp_directory_path() / socket;
    fs::create_directories(dir);
    std::ofstream(dir / "tmux.conf") << config;
}

// The pane's processes form one session. A program still running when the
// server goes sees its terminal hang up and ends; one that does not end in
// two seconds (LeakSanitizer's exit check can lose its stop to the
// hang-up's late SIGCONT and spin) is killed, so no test leaves a process
// burning a core for the rest of the run.
void TmuxTest::endPaneSession(std::string session) {
    while (!session.empty() && session.back() == '\n') session.pop_back();
    if (session.empty() || session.find_first_not_of("0123456789") != std::string::npos) return;
    for (int i = 0; i < 40; ++i) {
        if (commandOutput("pgrep -s " + session).empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    commandOutput("pkill -KILL -s " + session);
}

void TmuxTest::TearDown() {
    if (socket.empty()) return;
    std::string socketPath = commandOutput(tmux() + " display -p '#{socket_path}'");
    commandOutput(tmux() + " kill-server");
    endPaneSession(paneSession);
    paneSession.clear();
    if (!socketPath.empty() && socketPath.back() == '\n') socketPath.pop_back();
    std::error_code ignored;
    if (!socketPath.empty()) fs::remove(socketPath, ignored);
    fs::remove_all(dir, ignored);
    socket.clear();
}

std::string TmuxTest::tmux() const {
    return "tmux -u -L " + socket + " -f " + shellQuote((dir / "tmux.conf").string());
}

void TmuxTest::startSession(const std::string& script, int width, int height) {
    std::string command = tmux() + " new-session -d -s main -x " + std::to_string(width) + " -y " +
                          std::to_string(height) + " -c " + shellQuote(dir.string()) + " " + shellQuote(script);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    paneSession = commandOutput(tmux() + " display -p -t main '#{pane_pid}'");
}

void TmuxTest::keys(const std::string& tmuxKeys) { commandOutput(tmux() + " send-keys -t main " + tmuxKeys); }

std::string TmuxTest::screen() { return commandOutput(tmux() + " capture-pane -p -t main"); }

std::string TmuxTest::colouredScreen() { return commandOutput(tmux() + " capture-pane -p -e -t main"); }

std::string TmuxTest::row(int number) {
    std::istringstream in(screen());
    std::string line;
    for (int i = 0; i < number && std::getline(in, line);) ++i;
    return line;
}

bool TmuxTest::cursorVisible() { return commandOutput(tmux() + " display -p -t main '#{cursor_flag}'") == "1\n"; }

bool TmuxTest::waitFor(const std::string& text, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (screen().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

}  // namespace e2e
