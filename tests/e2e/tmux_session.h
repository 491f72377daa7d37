// A private tmux server for end-to-end tests: one session "main" running a
// script in a temporary directory, keys sent to it, the pane read back.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace e2e {

// What a command writes to standard output; its error output is dropped.
std::string commandOutput(const std::string& command);
// The text as one word for sh, whatever it contains.
std::string shellQuote(const std::string& text);
bool haveTmux();

// Base fixture. A derived SetUp skips when tmux is missing and then calls
// openSession; TearDown ends the server and removes the directory.
class TmuxTest : public ::testing::Test {
protected:
    void TearDown() override;
    static void endPaneSession(std::string session);

    // Makes a fresh directory and socket named after prefix, with config as
    // tmux.conf.
    void openSession(const std::string& prefix, const std::string& config);
    // Starts the session in dir, running script in sh.
    void startSession(const std::string& script, int width = 80, int height = 25);

    // The tmux command line for this server.
    std::string tmux() const;
    void keys(const std::string& tmuxKeys);
    std::string screen();
    std::string colouredScreen();
    // Line number (1-based) of the pane, "" past its end.
    std::string row(int number);
    bool cursorVisible();
    // Polls the pane until it shows text; false after the timeout.
    bool waitFor(const std::string& text) { return waitFor(text, waitTimeout); }
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout);

    std::string socket;       // empty until openSession
    std::string paneSession;  // the pane's session id, from startSession
    std::filesystem::path dir;
    std::chrono::milliseconds waitTimeout{15000};
};

}  // namespace e2e
