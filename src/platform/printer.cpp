#include "platform/printer.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::vector<std::string> spoolerCommand = {"lp", "-s"};

static std::string printerDestination;

void setPrinterDestination(std::string destination) { printerDestination = std::move(destination); }

void resetPrinter() {
    printerDestination.clear();
    spoolerCommand = {"lp", "-s"};
}

namespace {

// Writes all of text to fd; false when the reader went away.
bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(size_t(n));
    }
    return true;
}

pid_t spawnSpooler(int input) {
    std::vector<char*> argv;
    for (const std::string& arg : spoolerCommand) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    // The spooler's chatter would land on the full-screen terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

bool waitForSuccess(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One submission of the whole job: 0, or -1 with EIO, which the
// critical-error box reads as a printer that fails.
int submitToSpooler(const std::string& text) {
    if (spoolerCommand.empty()) {
        errno = EIO;
        return -1;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0) {
        errno = EIO;
        return -1;
    }
    pid_t pid = spawnSpooler(fds[0]);
    ::close(fds[0]);
    bool ok = pid > 0;
    if (ok) {
        struct sigaction ignore {}, old {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &old);
        ok = writeAll(fds[1], text);
        ::close(fds[1]);
        ::sigaction(SIGPIPE, &old, nullptr);
        ok = waitForSuccess(pid) && ok;
    } else {
        ::close(fds[1]);
    }
    if (ok) return 0;
    errno = EIO;
    return -1;
}

}  // namespace

bool startPrintJob(PrintJob& job) {
    job = PrintJob{};
    job.toDevice = !printerDestination.empty();
    if (job.toDevice) job.open = openPrinterOutput(job.device, printerDestination);
    else job.open = true;
    return job.open;
}

void writePrintJob(PrintJob& job, std::string_view bytes) {
    if (!job.open) return;
    if (job.toDevice) writeOutput(job.device, bytes);
    else job.text.append(bytes);
}

bool endPrintJob(PrintJob& job) {
    if (!job.open) return false;
    job.open = false;
    if (job.toDevice) return closeOutput(job.device);
    DeviceError context{0, true, true, spoolerCommand.empty() ? "" : spoolerCommand[0]};
    bool ok = deviceCall(context, [&] { return submitToSpooler(job.text); }) >= 0;
    job.text.clear();
    return ok;
}
