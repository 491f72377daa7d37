// The ends of the program in a real terminal: a forced fatal error, and the
// signals that end it from outside with a rescue copy of a changed catalog.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "catalog/catalog_file.h"
#include "catalog/catalog_tree.h"
#include "harness.h"
#include "tmux_session.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace e2e;

class ErrorsInTmux : public TmuxTest {
protected:
    void SetUp() override {
        if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
        openSession("nelox-errors-", "set -g status off\nset -g escape-time 0\n");
        waitTimeout = 20s;
        fs::create_directories(dir / "small");
        fs::create_directories(dir / "arc");
        std::ofstream(dir / "small" / "a.txt") << "hello\n";
        std::ofstream(dir / "arc" / "X.ARC", std::ios::binary) << std::string("\x1a\x00", 2);
        // When nelox has ended, the script notes its status and whether the
        // terminal modes are as before, then shows that it reads a typed line.
        std::ofstream(dir / "run.sh") << "before=$(stty -g)\n"
                                         "\"$@\"\n"
                                         "echo $? > status\n"
                                         "[ \"$before\" = \"$(stty -g)\" ] && echo sane > sane\n"
                                         "echo 'back at the prompt'\n"
                                         "read line\n"
                                         "echo \"typed: $line\"\n"
                                         "exec sleep 600\n";
    }

    void start(const std::string& env, const std::string& arguments = "", const std::string& script = "run.sh") {
        startSession("exec env LANG=C.UTF-8 " + env + " sh " + script + " " + shellQuote(NELOX_BINARY) + " " +
                     arguments);
    }
    // For a terminal that goes away: the script outlives the hang-up to note
    // nelox's status. hupTrap "''" makes nelox start with SIGHUP ignored;
    // ":" leaves it at its default (a caught signal is not inherited).
    void startToHangUp(const std::string& hupTrap, const std::string& env, const std::string& arguments) {
        std::ofstream(dir / "hup.sh") << "trap " << hupTrap << " HUP\n\"$@\"\necho $? > status\n";
        start(env, arguments, "hup.sh");
    }
    // Closes the terminal, as a closed window or a dropped connection does.
    void hangUp() { commandOutput(tmux() + " kill-server"); }
    // The status the script noted once nelox had ended; -1 after the timeout.
    int statusAfterTheEnd() {
        auto until = std::chrono::steady_clock::now() + waitTimeout;
        while (std::chrono::steady_clock::now() < until) {
            if (int s = status(); s >= 0) return s;
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }
    // The nelox process: the only child of the script in the pane.
    pid_t neloxPid() {
        std::string pane = commandOutput(tmux() + " display -p -t main '#{pane_pid}'");
        int shell = std::atoi(pane.c_str());
        std::string children =
            fileBytes("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
        return pid_t(std::atoi(children.c_str()));
    }
    int status() {
        std::string text = fileBytes(dir / "status");
        return text.empty() ? -1 : std::atoi(text.c_str());
    }
    // After the end: the prompt is back, the modes as before, and a typed
    // and pasted line is read as a shell reads it (no paste brackets).
    void expectSaneTerminal() {
        ASSERT_TRUE(waitFor("back at the prompt")) << screen();
        EXPECT_TRUE(fs::exists(dir / "sane")) << "terminal modes changed";
        keys("'some '");
        commandOutput(tmux() + " set-buffer words \\; paste-buffer -p -t main");
        keys("Enter");
        EXPECT_TRUE(waitFor("typed: some words")) << screen();
        EXPECT_EQ(screen().find("200~"), std::string::npos) << screen();
    }

    // A catalog file with one volume, as the program writes it.
    std::string writeOldCatalog() {
        newCatalog();
        CatalogNode* volume = newNode("OLD:");
        volume->attr = 0x18;
        insertChild(volume, catalogRoot);
        EXPECT_TRUE(writeCatalogFile((dir / "CATALOG.CAT").string(), catalogRoot).ok());
        disposeSubtree(catalogRoot);
        catalogRoot = nullptr;
        return fileBytes(dir / "CATALOG.CAT");
    }
    // From the title screen: load CATALOG.CAT, then read drive B (a plain
    // directory) into it under a generated label, so the catalog has changes.
    void loadAndReadAVolume() {
        ASSERT_TRUE(waitFor("Notice:")) << screen();
        keys("x");
        ASSERT_TRUE(waitFor("Enter catalog name")) << screen();
        keys("Enter");
        ASSERT_TRUE(waitFor("Set-defaults")) << screen();
        keys("u");
        ASSERT_TRUE(waitFor("Read disks into catalog")) << screen();
        keys("b Enter");
        ASSERT_TRUE(waitFor("Enter a new label name")) << screen();
        keys("Enter");
        ASSERT_TRUE(waitFor("Write label to disk? (Y/N)")) << screen();
        keys("n");
        ASSERT_TRUE(waitFor("Last Vol. Read: DISK1")) << screen();
    }
    std::string drives() const {
        return "--drive A=" + shellQuote((dir / "arc").string()) + " --drive B=" + shellQuote((dir / "small").string());
    }
};
}  // namespace

TEST_F(ErrorsInTmux, ForcedFatalErrorShowsTheBoxWaitsForAKeyAndEnds) {
#ifndef NELOX_TEST_FATAL
    GTEST_SKIP() << "built without NELOX_TEST_FATAL";
#endif
    struct Case {
        int code;
        const char* text;
    };
    // 203 through an exception, 204 and 200 through real signals.
    for (Case c : {Case{203, "Heap overflow"}, Case{204, "Invalid pointer operation"}, Case{200, "Division by zero"}}) {
        SCOPED_TRACE(c.code);
        TearDown();
        SetUp();
        start("NELOX_FORCE_FATAL=" + std::to_string(c.code));
        ASSERT_TRUE(waitFor("Fatal  Error")) << screen();
        std::string shown = screen();
        EXPECT_NE(shown.find(c.text), std::string::npos) << shown;
        EXPECT_NE(shown.find("Run time error " + std::to_string(c.code)), std::string::npos) << shown;
        EXPECT_NE(shown.find("Press a key to continue"), std::string::npos) << shown;
        // It waits for the key.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(status(), -1);
        EXPECT_NE(screen().find("Fatal  Error"), std::string::npos);
        keys("Down");
        expectSaneTerminal();
        EXPECT_EQ(status(), c.code);
    }
}

TEST_F(ErrorsInTmux, SigtermWhileAVolumeIsReadLeavesTheCatalogAndARescueCopy) {
#ifndef NELOX_TEST_FATAL
    GTEST_SKIP() << "built without NELOX_TEST_FATAL";
#endif
    std::string old = writeOldCatalog();
    // The archive's read fails, so the read of drive A stops in the box.
    start("NELOX_FORCE_DEVICE_ERROR=EIO:X.ARC", drives());
    loadAndReadAVolume();
    keys("a Enter");
    ASSERT_TRUE(waitFor("Critical Error")) << screen();
    EXPECT_NE(screen().find("Reading Volume in drive A:"), std::string::npos);
    EXPECT_NE(screen().find("Read error"), std::string::npos) << screen();
    ASSERT_EQ(kill(neloxPid(), SIGTERM), 0);
    expectSaneTerminal();
    EXPECT_EQ(status(), 128 + SIGTERM);
    EXPECT_EQ(fileBytes(dir / "CATALOG.CAT"), old);
    std::string rescue = fileBytes(dir / "CATALOG.CAT.SAV");
    EXPECT_NE(rescue.find("OLD:"), std::string::npos) << rescue;
    EXPECT_NE(rescue.find("DISK1:"), std::string::npos) << rescue;
    EXPECT_EQ(rescue.find("X.ARC"), std::string::npos) << "the volume being read is not in the copy";
}

TEST_F(ErrorsInTmux, SighupInTheBrowserLeavesTheCatalogAndARescueCopy) {
    std::string old = writeOldCatalog();
    start("", drives());
    loadAndReadAVolume();
    keys("Escape");
    ASSERT_TRUE(waitFor("Set-defaults")) << screen();
    keys("v");
    ASSERT_TRUE(waitFor("Display-dir")) << screen();
    ASSERT_EQ(kill(neloxPid(), SIGHUP), 0);
    expectSaneTerminal();
    EXPECT_EQ(status(), 128 + SIGHUP);
    EXPECT_EQ(fileBytes(dir / "CATALOG.CAT"), old);
    std::string rescue = fileBytes(dir / "CATALOG.CAT.SAV");
    EXPECT_NE(rescue.find("DISK1:"), std::string::npos) << rescue;
    // One line on the restored terminal says where the changes are, and
    // names them for the command line as the catalog was named (a long
    // absolute path would be cut there).
    std::string shown = commandOutput(tmux() + " capture-pane -p -J -t main");
    std::string copy = (dir / "CATALOG.CAT.SAV").string();
    EXPECT_NE(shown.find("nelox: the unsaved changes are in " + copy + "; to load them, run: nelox CATALOG.CAT.SAV"),
              std::string::npos)
        << shown;
}

TEST_F(ErrorsInTmux, CtrlCWithoutChangesWritesNoCopy) {
    std::string old = writeOldCatalog();
    start("");
    ASSERT_TRUE(waitFor("Notice:")) << screen();
    keys("x");
    ASSERT_TRUE(waitFor("Enter catalog name")) << screen();
    keys("Enter");
    ASSERT_TRUE(waitFor("Set-defaults")) << screen();
    keys("C-c");
    expectSaneTerminal();
    EXPECT_EQ(status(), 130);
    EXPECT_EQ(fileBytes(dir / "CATALOG.CAT"), old);
    EXPECT_FALSE(fs::exists(dir / "CATALOG.CAT.SAV"));
}

// A closed terminal is a hang-up even when no SIGHUP reaches nelox: while
// the user's shell runs (the shell owns the terminal), and when SIGHUP was
// ignored from the start. Either way the changes outlive it.
TEST_F(ErrorsInTmux, HangUpLeavesARescueCopyWhenNoSignalComes) {
    struct Case {
        const char* name;
        const char* hupTrap;
        bool inTheShell;
    };
    for (Case c : {Case{"shell running", ":", true}, Case{"SIGHUP ignored", "''", false}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::string old = writeOldCatalog();
        startToHangUp(c.hupTrap, "SHELL=/bin/sh", drives());
        loadAndReadAVolume();
        keys("Escape");
        ASSERT_TRUE(waitFor("Set-defaults")) << screen();
        keys("v");
        ASSERT_TRUE(waitFor("Display-dir")) << screen();
        if (c.inTheShell) {
            keys("o");
            ASSERT_TRUE(waitFor("Type <EXIT> to return to Nelox")) << screen();
            keys("'echo in-the-shell' Enter");
            ASSERT_TRUE(waitFor("in-the-shell")) << screen();
        }
        hangUp();
        EXPECT_EQ(statusAfterTheEnd(), 128 + SIGHUP);
        EXPECT_EQ(fileBytes(dir / "CATALOG.CAT"), old);
        std::string rescue = fileBytes(dir / "CATALOG.CAT.SAV");
        EXPECT_NE(rescue.find("DISK1:"), std::string::npos) << rescue;
    }
}

// SIGHUP ignored at the start (nohup) stays ignored: the program goes on.
TEST_F(ErrorsInTmux, IgnoredSighupStaysIgnored) {
    startToHangUp("''", "", "");
    ASSERT_TRUE(waitFor("Notice:")) << screen();
    keys("x");
    ASSERT_TRUE(waitFor("Enter catalog name")) << screen();
    ASSERT_EQ(kill(neloxPid(), SIGHUP), 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(status(), -1);
    keys("Escape");
    EXPECT_TRUE(waitFor("Set-defaults")) << screen();
}
