#include "platform/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>

extern char** environ;

namespace {

constexpr int dosFileNotFound = 2;
constexpr int dosInsufficientMemory = 8;

// The children started and not yet reaped, for the program's end. Never
// destroyed: owners that outlive the stop at exit look here to know their
// child is gone.
std::vector<pid_t>& runningChildren() {
    static std::vector<pid_t>* running = new std::vector<pid_t>;
    return *running;
}

// Children are started and ended on the walk's helpers too.
std::mutex& runningLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Reaps pid, waiting up to tries slices of sliceMs; true when it has ended.
bool reaped(pid_t pid, int* status, int tries, int sliceMs) {
    for (int i = 0; i < tries; ++i) {
        pid_t done = ::waitpid(pid, status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) return false;
        ::usleep(useconds_t(sliceMs) * 1000);
    }
    return false;
}

void stopProcess(pid_t pid, int* status) {
    ::kill(pid, SIGTERM);
    if (reaped(pid, status, 20, 50)) return;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {}
}

// At the program's end: whatever child is still running is stopped.
void stopRunningChildren() {
    std::vector<pid_t> left;
    {
        std::lock_guard<std::mutex> hold(runningLock());
        left.swap(runningChildren());
    }
    int status = 0;
    for (pid_t pid : left) stopProcess(pid, &status);
}

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions(ChildStdio stdio, const ChildOptions& options) {
        posix_spawn_file_actions_init(&actions);
        int wanted[3] = {stdio.in, stdio.out, stdio.err};
        for (int fd = 0; fd < 3; ++fd) {
            if (wanted[fd] == nullDevice)
                posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
            else
                posix_spawn_file_actions_adddup2(&actions, wanted[fd], fd);
        }
        std::vector<int> given;
        for (auto [ours, theirs] : options.descriptors) {
            posix_spawn_file_actions_adddup2(&actions, ours, theirs);
            given.push_back(theirs);
        }
        // Whatever else the program holds open (the catalog's lock, files
        // being read) stays out of the child; a close of a descriptor that
        // is not open is no error.
        int firstClosed = given.empty() ? 3 : *std::max_element(given.begin(), given.end()) + 1;
        for (int fd = 3; fd < firstClosed; ++fd)
            if (std::find(given.begin(), given.end(), fd) == given.end())
                posix_spawn_file_actions_addclose(&actions, fd);
        posix_spawn_file_actions_addclosefrom_np(&actions, firstClosed);
    }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
    posix_spawnattr_t attr;
    explicit SpawnAttributes(const ChildOptions& options) {
        posix_spawnattr_init(&attr);
        sigset_t defaults, empty;
        sigemptyset(&defaults);
        for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&defaults, sig);
        if (options.allSignalsDefault) sigfillset(&defaults);
        sigemptyset(&empty);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setsigmask(&attr, &empty);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (options.ownGroup) {
            posix_spawnattr_setpgroup(&attr, 0);
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        posix_spawnattr_setflags(&attr, flags);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
};

// While the child has the terminal, Ctrl+C and Ctrl+\ are meant for it, not
// for the program waiting behind it.
struct KeyboardSignalsIgnored {
    struct sigaction oldInt {
    }, oldQuit{};
    KeyboardSignalsIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGINT, &ignore, &oldInt);
        ::sigaction(SIGQUIT, &ignore, &oldQuit);
    }
    ~KeyboardSignalsIgnored() {
        ::sigaction(SIGINT, &oldInt, nullptr);
        ::sigaction(SIGQUIT, &oldQuit, nullptr);
    }
};

}  // namespace

// The environment given as "NAME=value" strings, as execve takes it.
struct SpawnEnvironment {
    std::vector<char*> pointers;
    explicit SpawnEnvironment(const std::optional<std::vector<std::string>>& given) {
        if (!given) return;
        for (const std::string& e : *given) pointers.push_back(const_cast<char*>(e.c_str()));
        pointers.push_back(nullptr);
    }
    char** get() { return pointers.empty() ? environ : pointers.data(); }
};

ChildProcess::~ChildProcess() {
    if (id > 0) stop();
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        if (id > 0) stop();
        id = std::exchange(other.id, -1);
        group = other.group;
    }
    return *this;
}

bool ChildProcess::running() const {
    std::lock_guard<std::mutex> hold(runningLock());
    const std::vector<pid_t>& list = runningChildren();
    return id > 0 && std::find(list.begin(), list.end(), id) != list.end();
}

int ChildProcess::start(const std::string& program, const std::vector<std::string>& args, ChildStdio stdio,
                        const ChildOptions& options) {
    if (id > 0) stop();
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    if (argv.empty()) argv.push_back(const_cast<char*>(program.c_str()));
    argv.push_back(nullptr);
    // The list is made first, so that it is still there when the stop runs.
    static const bool stopAtExit = (runningChildren(), std::atexit(stopRunningChildren) == 0);
    (void)stopAtExit;
    SpawnActions actions(stdio, options);
    SpawnAttributes attributes(options);
    SpawnEnvironment environment(options.environment);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, program.c_str(), &actions.actions, &attributes.attr, argv.data(), environment.get());
    if (rc != 0) return rc;
    id = pid;
    group = options.ownGroup;
    std::lock_guard<std::mutex> hold(runningLock());
    runningChildren().push_back(pid);
    return 0;
}

void ChildProcess::ended() {
    std::lock_guard<std::mutex> hold(runningLock());
    std::vector<pid_t>& running = runningChildren();
    running.erase(std::remove(running.begin(), running.end(), id), running.end());
    id = -1;
}

bool ChildProcess::wait(int* status) {
    int ignored = 0;
    if (!status) status = &ignored;
    if (id <= 0) return false;
    while (::waitpid(id, status, 0) < 0) {
        if (errno == EINTR) continue;
        ended();
        return false;
    }
    ended();
    return true;
}

bool ChildProcess::waitWhile(const std::function<bool()>& stillWaiting, int* status, int sliceMs) {
    int ignored = 0;
    if (!status) status = &ignored;
    if (id <= 0) return false;
    for (;;) {
        pid_t done = ::waitpid(id, status, WNOHANG);
        if (done == id) break;
        if (done < 0 && errno != EINTR) {
            ended();
            return false;
        }
        if (!stillWaiting()) {
            stop(status);
            return false;
        }
        ::usleep(useconds_t(sliceMs) * 1000);
    }
    ended();
    return true;
}

void ChildProcess::stop(int* status) {
    int ignored = 0;
    if (!status) status = &ignored;
    if (running()) stopProcess(id, status);
    ended();
}

void ChildProcess::kill(int* status) {
    int ignored = 0;
    if (!status) status = &ignored;
    if (running()) {
        if (group) ::kill(-id, SIGKILL);
        ::kill(id, SIGKILL);
        while (::waitpid(id, status, 0) < 0 && errno == EINTR) {}
    }
    ended();
}

std::string userShell() {
    const char* shell = std::getenv("SHELL");
    return shell && *shell ? shell : "/bin/sh";
}

int runChildAndWait(const std::string& program, const std::vector<std::string>& args) {
    KeyboardSignalsIgnored quiet;
    ChildProcess child;
    int rc = child.start(program, args);
    if (rc != 0) return rc == ENOMEM || rc == EAGAIN ? dosInsufficientMemory : dosFileNotFound;
    child.wait(nullptr);
    return 0;
}
