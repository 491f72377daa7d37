// What a user sees in a real terminal while long work runs, and typing that
// arrives faster than the program reads it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "tmux_session.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace e2e;

class ProgressInTerminal : public TmuxTest {
protected:
    void SetUp() override {
        if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
        openSession("nelox-progress-",
                    "set -g default-terminal tmux-256color\nset -g status off\n"
                    "set -g escape-time 0\n");
    }
    // One volume of n files, each name F00001.TXT on.
    void writeCatalog(int n) {
        std::string text = "24        0 0 FFTDISK1:\r\n0        0 0 TFT\r\nDISK1:\r\n";
        for (int i = 1; i <= n; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%05d.TXT", i);
            text += std::string("32     1536 5287 F") + (i < n ? "T" : "F") + "F" + name + "\r\n";
        }
        std::ofstream(dir / "CATALOG.CAT", std::ios::binary) << text;
    }
    // Runs nelox after the shell commands in before.
    void start(const std::string& arguments = "", const std::string& before = "") {
        startSession(before + "env LANG=C.UTF-8 '" NELOX_BINARY "' " + arguments + "; exec sleep 600");
    }
    // Title screen, the default catalog loaded, then View.
    void reachBrowser(const std::string& entries) {
        ASSERT_TRUE(waitFor("Notice:")) << screen();
        keys("x");
        ASSERT_TRUE(waitFor("Read Catalog from disk")) << screen();
        keys("Enter");
        ASSERT_TRUE(waitFor("<ESC> to quit", 60s)) << screen();
        keys("v");
        ASSERT_TRUE(waitFor("Entries: " + entries, 60s)) << screen();
    }
    // Everything the program writes to the terminal from now on goes to a file.
    fs::path logOutput() {
        fs::path log = dir / "terminal.log";
        commandOutput(tmux() + " pipe-pane -t main -o " + shellQuote("cat >> " + shellQuote(log.string())));
        return log;
    }
    static std::string readAll(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// The printer reads slowly (a FIFO drained at 40 KB/s), so the print lasts
// seconds: the box and the Esc hint must be on the screen meanwhile.
TEST_F(ProgressInTerminal, APrintShowsPrintingAndTheEscHintWhileItRuns) {
    writeCatalog(4000);
    start("--printer printer.fifo",
          "mkfifo printer.fifo; (while [ \"$(dd bs=2048 count=1 2>/dev/null | wc -c)\" -gt 0 ]; do sleep 0.05; "
          "done) < printer.fifo & ");
    reachBrowser("4000");
    keys("p");
    ASSERT_TRUE(waitFor("Print Catalog")) << screen();
    keys("y");
    ASSERT_TRUE(waitFor("press <ESC> to abort printing", 5s)) << screen();
    std::string during = screen();
    EXPECT_NE(during.find("Printing..."), std::string::npos) << during;
    EXPECT_EQ(during.find("CAUTION!"), std::string::npos) << during;
    keys("Escape");
    EXPECT_TRUE(waitFor("Info  Comments  Display-dir", 30s)) << screen();
}

// A search of a few thousand entries is over in a moment; what reached the
// terminal is read from everything the program wrote to it.
TEST_F(ProgressInTerminal, ASearchShowsWhatItSearchesBeforeItEnds) {
    writeCatalog(4000);
    start();
    reachBrowser("4000");
    fs::path log = logOutput();
    keys("f");
    ASSERT_TRUE(waitFor("search Filenames Comments or Size")) << screen();
    keys("f");
    ASSERT_TRUE(waitFor("enter search string:")) << screen();
    keys("'QQ*' Enter");
    ASSERT_TRUE(waitFor("QQ* not found.")) << screen();
    std::this_thread::sleep_for(300ms);
    std::string written = readAll(log);
    // The terminal is sent only what changed, colours between the words.
    size_t status = written.find("filenames for: ");
    ASSERT_NE(status, std::string::npos) << written;
    EXPECT_LT(status, written.find("not found."));
    keys("Escape");
}

// Reading a small volume is quick too: the line that says which drive is
// read must have been sent before the label question that follows it.
TEST_F(ProgressInTerminal, ReadingAVolumeSaysSoBeforeItAsks) {
    fs::create_directories(dir / "tree/SUB");
    std::ofstream(dir / "tree/SUB/FILE.TXT") << "text";
    start("--drive A=tree");
    ASSERT_TRUE(waitFor("Notice:")) << screen();
    keys("x");
    ASSERT_TRUE(waitFor("Read Catalog from disk")) << screen();
    keys("Escape");
    ASSERT_TRUE(waitFor("<ESC> to quit")) << screen();
    keys("u");
    ASSERT_TRUE(waitFor("Read disks into catalog")) << screen();
    keys("a");
    ASSERT_TRUE(waitFor("Source drive  : A")) << screen();
    fs::path log = logOutput();
    keys("Enter");
    ASSERT_TRUE(waitFor("Enter a new label name")) << screen();
    std::this_thread::sleep_for(300ms);
    std::string written = readAll(log);
    size_t reading = written.find("Reading Volume in drive A:");
    ASSERT_NE(reading, std::string::npos) << written;
    EXPECT_LT(reading, written.find("new label name"));
}

// One write of the whole path to the terminal (a paste without bracketed
// paste markers, as from a fast typist or a slow link) arrives whole.
TEST_F(ProgressInTerminal, APathTypedInOneBurstArrivesWhole) {
    start();
    ASSERT_TRUE(waitFor("Notice:")) << screen();
    keys("x");
    ASSERT_TRUE(waitFor("Read Catalog from disk")) << screen();
    keys("Escape");
    ASSERT_TRUE(waitFor("<ESC> to quit")) << screen();
    keys("u");
    ASSERT_TRUE(waitFor("Read disks into catalog")) << screen();
    keys("'*' Enter");
    ASSERT_TRUE(waitFor("Enter COMPLETE PATH")) << screen();
    commandOutput(tmux() + " set-buffer -- /usr/share/doc");
    commandOutput(tmux() + " paste-buffer -t main");
    EXPECT_TRUE(waitFor("-> /usr/share/doc")) << screen();
}

}  // namespace
