// Child processes, all started one way: directly (never through a shell, so
// nothing in an argument or a path is interpreted), with descriptors 0, 1
// and 2 as asked and none other of the program's but those given, and with
// the usual dispositions of the keyboard, pipe and job-control signals and
// an empty signal mask, whatever the program has set for itself.
#pragma once
#include <sys/types.h>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What a child gets as descriptors 0, 1 and 2: one of the program's own,
// or nullDevice for /dev/null.
constexpr int nullDevice = -1;
struct ChildStdio {
    int in = 0;
    int out = 1;
    int err = 2;
};
// Nothing read from the terminal, nothing shown on it.
constexpr ChildStdio quietStdio{nullDevice, nullDevice, nullDevice};

// What a child may get beyond its three descriptors.
struct ChildOptions {
    // Descriptors of the program's given to the child under set numbers
    // (above 2), as {ours, theirs}.
    std::vector<std::pair<int, int>> descriptors;
    // A process group of its own: nothing sent to the program's group
    // reaches it, and kill() ends the whole group.
    bool ownGroup = false;
    // Every signal at its default, not only the usual ones.
    bool allSignalsDefault = false;
    // The child's whole environment ("NAME=value"); unset: the program's.
    std::optional<std::vector<std::string>> environment;
};

// One child. A child still running when its owner goes or the program ends
// is stopped, so that nothing started is left half done behind it.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept : id(std::exchange(other.id, -1)), group(other.group) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept;

    // Starts program, looked up in PATH, with args (args[0] is its name for
    // itself; empty: the program's name alone). 0, or the errno of a start
    // that failed.
    int start(const std::string& program, const std::vector<std::string>& args, ChildStdio stdio = {},
              const ChildOptions& options = {});
    pid_t pid() const { return id; }
    // Waits until it ends; false when it cannot be waited for.
    bool wait(int* status);
    // Waits while stillWaiting says so, asking it every sliceMs; when it
    // says no, the child is stopped and the result is false.
    bool waitWhile(const std::function<bool()>& stillWaiting, int* status, int sliceMs = 50);
    // Asks it to stop (SIGTERM, then SIGKILL after a second) and reaps it.
    void stop(int* status = nullptr);
    // Ends it at once (SIGKILL, to its whole group when it has its own) and
    // reaps it.
    void kill(int* status = nullptr);

private:
    void ended();
    bool running() const;
    pid_t id = -1;
    bool group = false;
};

// The user's command interpreter: $SHELL, else /bin/sh.
std::string userShell();

// Runs program with args on the terminal and waits until it ends. The
// terminal must already be handed over; Ctrl+C and Ctrl+\ are the child's
// meanwhile. Returns 0, or the DOS error code of a start that failed: 2 when
// the program cannot be run, 8 when the system has no room for it. The exit
// code is not looked at.
int runChildAndWait(const std::string& program, const std::vector<std::string>& args);
