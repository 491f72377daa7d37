// Every child the program starts: its standard descriptors are the ones
// asked for and no other descriptor of the program reaches it; the signals
// the program ignores, catches or blocks are the child's defaults again; and
// a child is never left running behind its owner.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>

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
    int status =
        run("cat; [ -e /proc/$$/fd/" + fd + " ] && echo leaked " + fd + "; echo to-err >&2", ChildStdio{in, out, out});
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(readFile("out"), "from the program\nto-err\n");

    run("s=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); echo \"$s\" >" + path("quiet") + "; echo shown",
        quietStdio);
    EXPECT_EQ(readFile("quiet"), "/dev/null\n/dev/null\n/dev/null\n");
    for (int fd : {held, in, out}) ::close(fd);
}

TEST_F(ChildProcessTest, SignalsTheProgramIgnoresOrBlocksAreTheChildsDefaults) {
    struct sigaction ignore {
    }, oldPipe{}, oldInt{};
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

// Gone, or only a zombie waiting for whoever reaps it.
bool gone(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        size_t state = line.rfind(')');
        if (state != std::string::npos && line.compare(state, 3, ") Z") == 0) return true;
        ::usleep(10000);
    }
    return false;
}

// Descriptors given under set numbers reach the child there; every other
// one of the program's, below them as above, stays out.
TEST_F(ChildProcessTest, AGivenDescriptorReachesTheChildUnderItsNumberAndNoOtherDoes) {
    int opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int below = ::fcntl(opened, F_DUPFD, 3);
    ::close(opened);
    ASSERT_GT(below, 2);
    int given = ::open(path("given").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    int out = ::open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string number = std::to_string(std::max(below, std::max(given, out)) + 2);
    ChildOptions options;
    options.descriptors = {{given, std::stoi(number)}};
    std::string fds = "/proc/$$/fd/";
    std::string script = "readlink " + fds + number + "; for n in " + std::to_string(below) + " " +
                         std::to_string(std::stoi(number) + 1) + "; do [ -e " + fds + "$n ] && echo leaked $n; done";
    ChildProcess child;
    ASSERT_EQ(child.start("sh", {"sh", "-c", script}, ChildStdio{nullDevice, out, nullDevice}, options), 0);
    EXPECT_TRUE(child.wait(nullptr));
    EXPECT_EQ(readFile("out"), path("given") + "\n");
    for (int fd : {below, given, out}) ::close(fd);
}

TEST_F(ChildProcessTest, AGivenEnvironmentIsTheChildsWholeEnvironment) {
    ::setenv("NELOX_PROGRAM_ONLY", "1", 1);
    int out = ::open(path("env").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ChildOptions options;
    options.environment = std::vector<std::string>{"NELOX_GIVEN=yes", "LC_ALL=C"};
    ChildProcess child;
    ASSERT_EQ(child.start("env", {"env"}, ChildStdio{nullDevice, out, nullDevice}, options), 0);
    EXPECT_TRUE(child.wait(nullptr));
    ::close(out);
    ::unsetenv("NELOX_PROGRAM_ONLY");
    EXPECT_EQ(readFile("env"), "NELOX_GIVEN=yes\nLC_ALL=C\n");
}

TEST_F(ChildProcessTest, AllSignalsCanBeTheChildsDefaults) {
    struct sigaction ignore {
    }, oldHup{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGHUP, &ignore, &oldHup);
    ChildOptions options;
    options.allSignalsDefault = true;
    for (bool all : {false, true}) {
        ChildProcess child;
        ASSERT_EQ(child.start("sh", {"sh", "-c", "exec cat /proc/self/status >" + path("status")}, {},
                              all ? options : ChildOptions{}),
                  0);
        EXPECT_TRUE(child.wait(nullptr));
        bool hupIgnored = signalBits(readFile("status"), "SigIgn") & (1ull << (SIGHUP - 1));
        EXPECT_EQ(hupIgnored, !all);
    }
    ::sigaction(SIGHUP, &oldHup, nullptr);
}

// A child in a group of its own, under the name it was given, is ended at
// once with everything it started.
TEST_F(ChildProcessTest, AChildInItsOwnGroupIsKilledAtOnceWithItsGroup) {
    ChildOptions options;
    options.ownGroup = true;
    ChildProcess child;
    ASSERT_EQ(child.start("sh", {"nelox-own-group", "-c", "sleep 60 & echo $! >" + path("pid") + "; wait"}, quietStdio,
                          options),
              0);
    EXPECT_EQ(::getpgid(child.pid()), child.pid());
    std::string started;
    for (int i = 0; i < 500 && started.find('\n') == std::string::npos; ++i) {
        ::usleep(10000);
        started = readFile("pid");
    }
    ASSERT_NE(started.find('\n'), std::string::npos);
    std::string name = fileBytes("/proc/" + std::to_string(child.pid()) + "/cmdline");
    EXPECT_EQ(name.substr(0, name.find('\0')), "nelox-own-group");
    pid_t grandchild = std::stoi(started);
    int status = 0;
    child.kill(&status);
    EXPECT_EQ(child.pid(), -1);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_TRUE(gone(grandchild));
    if (!gone(grandchild)) ::kill(grandchild, SIGKILL);
}

}  // namespace
