// Settings that follow the user: written with W in one directory, found when
// the program starts in another, through ~/.config/nelox.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tmux_session.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace e2e;

class UserSettingsTest : public TmuxTest {
protected:
    void SetUp() override {
        if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
        openSession("nelox-user-settings-", "set -g status off\nset -g escape-time 0\n");
        waitTimeout = 20s;
        fs::create_directories(dir / "home/.config/nelox");
        fs::create_directories(dir / "first");
        fs::create_directories(dir / "second");
    }

    // Runs nelox in first/, then, after a line is typed at the prompt, in
    // second/; both with a home of their own and XDG_CONFIG_HOME unset.
    void startTwice() {
        std::string run = "env -u XDG_CONFIG_HOME HOME=" + shellQuote((dir / "home").string()) + " LANG=C.UTF-8 " +
                          shellQuote(NELOX_BINARY);
        startSession("cd first && " + run + "; echo ended; read line; cd ../second && " + run + "; exec sleep 600");
    }
    // Types a text one key at a time, as the line editor takes it.
    void type(const std::string& text) {
        for (char c : text) keys(shellQuote(std::string(1, c)));
    }
};

TEST_F(UserSettingsTest, SettingsWrittenInOneDirectoryAreFoundInAnother) {
    startTwice();
    ASSERT_TRUE(waitFor("Notice:")) << screen();
    keys("x");
    ASSERT_TRUE(waitFor("Enter catalog name")) << screen();
    keys("Enter");
    ASSERT_TRUE(waitFor("New File? (Y/N)")) << screen();
    keys("y");
    ASSERT_TRUE(waitFor("Set-defaults")) << screen();
    keys("s");
    ASSERT_TRUE(waitFor("Active DEF-File: NELOX.DEF")) << screen();
    keys("f");
    ASSERT_TRUE(waitFor("Enter default catalog file:")) << screen();
    type("mine.cat");
    keys("Enter");
    ASSERT_TRUE(waitFor("Default catalog: MINE")) << screen();
    keys("t");
    ASSERT_TRUE(waitFor("Title Screen: OFF")) << screen();
    keys("w");
    // Esc only once the file is there: under load the write can take a while.
    for (int i = 0; i < 200 && !fs::exists(dir / "home/.config/nelox/NELOX.DEF"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    keys("Escape");
    ASSERT_TRUE(waitFor("<ESC> to quit")) << screen();
    keys("Escape");
    ASSERT_TRUE(waitFor("Confirm: (Y/N)?")) << screen();
    keys("y");
    ASSERT_TRUE(waitFor("ended")) << screen();
    EXPECT_TRUE(fs::exists(dir / "home/.config/nelox/NELOX.DEF"));
    EXPECT_FALSE(fs::exists(dir / "first/NELOX.DEF"));

    // Started elsewhere: no title screen, and the load dialog offers the
    // user's default catalog.
    keys("go Enter");
    ASSERT_TRUE(waitFor("Enter catalog name (default=MINE.CAT")) << screen();
    EXPECT_EQ(screen().find("Notice:"), std::string::npos) << screen();
}

}  // namespace
