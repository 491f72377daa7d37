// Every child the program starts: its standard descriptors are the ones
// asked for and no other descriptor of the program reaches it; the signals
// the program ignores, catches or blocks are the child's defaults again; and
// a child is never left running behind its owner.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"
#include "platform/child_process.h"

namespace {

class ChildProcessTest : public ProgramTest {
protected:
    // Runs script under sh with the given descriptors and waits for it.
    int run(const std::string& script, ChildStdio stdio = {}) {
        ChildProcess child;
        EXPECT_EQ(child.start("sh", {"sh", "-c", script}, stdio), 0);
        int status = -1;
        EXPECT_TRUE(child.wait(&status));
        return status;
    }
};

bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// The bits of a signal set line of /proc/PID/status ("SigIgn:\t0000...").
unsigned long long signalBits(const std::string& status, const std::string& field) {
    size_t at = status.find(field + ":");
    if (at == std::string::npos) return ~0ull;
    return std::stoull(status.substr(at + field.size() + 1), nullptr, 16);
}

TEST_F(ChildProcessTest, TheChildHasItsThreeDescriptorsAndNoneOther) {
    // A descriptor the program holds without close-on-exec, as a lock or an
    // inherited file may be.
    int held = ::open("/dev/null", O_RDONLY);
    ASSERT_GT(held, 2);
    writeFile("in", "from the program\n");
    int in = ::open(path("in").c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string fd = std::to_string(held);
    int status = run("cat; [ -e /proc/$$/fd/" + fd + " ] && echo leaked " + fd + "; echo to-err >&2",
                     ChildStdio{in, out, out});
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(readFile("out"), "from the program\nto-err\n");

    run("s=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); echo \"$s\" >" + path("quiet") + "; echo shown",
        quietStdio);
    EXPECT_EQ(readFile("quiet"), "/dev/null\n/dev/null\n/dev/null\n");
    for (int fd : {held, in, out}) ::close(fd);
}

TEST_F(ChildProcessTest, SignalsTheProgramIgnoresOrBlocksAreTheChildsDefaults) {
    struct sigaction ignore {}, oldPipe {}, oldInt {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &oldPipe);
    ::sigaction(SIGINT, &ignore, &oldInt);
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &blocked, &before);

    // exec: the spawned process itself reads its state, not a child of sh.
    run("exec cat /proc/self/status >" + path("status"));

    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGPIPE, &oldPipe, nullptr);
    ::sigaction(SIGINT, &oldInt, nullptr);
    std::string status = readFile("status");
    unsigned long long ignored = signalBits(status, "SigIgn");
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << status;
    EXPECT_EQ(ignored & (1ull << (SIGINT - 1)), 0u) << status;
    EXPECT_EQ(signalBits(status, "SigBlk"), 0u) << status;
}

TEST_F(ChildProcessTest, AProgramThatCannotStartSaysWhy) {
    ChildProcess child;
    EXPECT_EQ(child.start(path("missing"), {}), ENOENT);
    EXPECT_EQ(child.pid(), -1);
    EXPECT_FALSE(child.wait(nullptr));
}

// An owner that gives up the wait, or goes, takes its child with it.
TEST_F(ChildProcessTest, AChildIsNeverLeftRunningBehindItsOwner) {
    pid_t pid = -1;
    {
        ChildProcess child;
        ASSERT_EQ(child.start("sleep", {"sleep", "60"}), 0);
        pid = child.pid();
        int looks = 0;
        int status = 0;
        EXPECT_FALSE(child.waitWhile([&] { return ++looks < 3; }, &status, 10));
        EXPECT_EQ(looks, 3);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_FALSE(alive(pid));
        ASSERT_EQ(child.start("sleep", {"sleep", "60"}), 0);
        pid = child.pid();
        EXPECT_TRUE(alive(pid));
    }
    EXPECT_FALSE(alive(pid));
}

}  // namespace
