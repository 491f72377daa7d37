#include "platform/printer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::vector<std::string> spoolerCommand = {"lp", "-s"};
std::vector<std::string> queueListCommand = {"lpstat", "-a"};
std::vector<std::string> schedulerStatusCommand = {"lpstat", "-r"};

static std::string printerDestination;
static std::string lastProblem;

void setPrinterDestination(std::string destination) { printerDestination = std::move(destination); }

const std::string& printProblem() { return lastProblem; }

void resetPrinter() {
    printerDestination.clear();
    spoolerCommand = {"lp", "-s"};
    queueListCommand = {"lpstat", "-a"};
    schedulerStatusCommand = {"lpstat", "-r"};
    lastProblem.clear();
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

// Up to 64 KiB of what a child wrote into fd, from its start.
std::string readBack(int fd) {
    std::string text;
    if (::lseek(fd, 0, SEEK_SET) < 0) return text;
    char buffer[4096];
    while (text.size() < 65536) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, size_t(n));
    }
    return text;
}

struct CommandResult {
    int spawnError = 0;  // errno when the command could not be started
    bool succeeded = false;
    int status = -1;     // exit status, or -1 after a signal
    std::string output;
    std::string errors;
};

// Starts command with the three descriptors as its standard input, output
// and error; the pid, or -1 with *error set.
pid_t spawnWith(const std::vector<std::string>& command, int in, int out, int err, int* error) {
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    pid_t pid = -1;
    *error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return *error == 0 ? pid : -1;
}

// Writes input to a child through fd, which it closes; false when the child
// stopped reading.
bool feed(int fd, std::string_view input) {
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &old);
    bool fed = writeAll(fd, input);
    ::close(fd);
    ::sigaction(SIGPIPE, &old, nullptr);
    return fed;
}

// The exit status of the child, or -1 when a signal ended it.
int exitStatus(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs command without a shell, input on its standard input. Its output goes
// into memory files rather than pipes, so a chatty child can never block
// while it is still being fed.
CommandResult runCommand(const std::vector<std::string>& command, std::string_view input) {
    CommandResult result;
    int fds[2] = {-1, -1};
    int out = ::memfd_create("nelox-output", MFD_CLOEXEC);
    int err = ::memfd_create("nelox-errors", MFD_CLOEXEC);
    if (command.empty() || out < 0 || err < 0 || ::pipe2(fds, O_CLOEXEC) < 0) {
        result.spawnError = command.empty() ? ENOENT : errno;
    } else {
        pid_t pid = spawnWith(command, fds[0], out, err, &result.spawnError);
        ::close(fds[0]);
        if (pid < 0) {
            ::close(fds[1]);
        } else {
            bool fed = feed(fds[1], input);
            result.status = exitStatus(pid);
            result.succeeded = fed && result.status == 0;
            result.output = readBack(out);
            result.errors = readBack(err);
        }
    }
    for (int fd : {out, err})
        if (fd >= 0) ::close(fd);
    return result;
}

// The last line of a child's complaint, fit to be shown on one line.
std::string lastLineOf(const std::string& text) {
    size_t end = text.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) return "";
    size_t newline = text.rfind('\n', end);
    size_t start = newline == std::string::npos ? 0 : newline + 1;
    std::string line = text.substr(start, std::min<size_t>(end + 1 - start, 200));
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return line;
}

// What went wrong with a job the spooler did not take. A missing queue and
// a scheduler that is not running read much the same from lp, so the
// scheduler's state is added to its words.
std::string describeFailure(const std::vector<std::string>& command, const CommandResult& r) {
    std::string name = command.empty() ? "the spooler" : command[0];
    if (r.spawnError != 0) return "cannot run " + name + ": " + std::strerror(r.spawnError);
    std::string said = lastLineOf(r.errors);
    if (said.empty()) {
        said = r.status < 0   ? name + " was killed"
               : r.status > 0 ? name + " ended with status " + std::to_string(r.status)
                              : name + " did not take all of the job";
    }
    if (schedulerStatusCommand.empty()) return said;
    CommandResult status = runCommand(schedulerStatusCommand, {});
    std::string state = lastLineOf(status.output.empty() ? status.errors : status.output);
    return state.empty() ? said : said + " (" + state + ")";
}

// Whether a print queue of that name exists, as `lpstat -a` lists them.
// A name with a slash is a path: queue names never hold one.
bool isQueue(const std::string& name) {
    if (name.find('/') != std::string::npos || queueListCommand.empty()) return false;
    CommandResult r = runCommand(queueListCommand, {});
    size_t pos = 0;
    while (pos < r.output.size()) {
        size_t end = r.output.find('\n', pos);
        if (end == std::string::npos) end = r.output.size();
        std::string_view line(r.output.data() + pos, end - pos);
        size_t word = line.find(' ');
        if (line.substr(0, word) == name) return true;
        pos = end + 1;
    }
    return false;
}

// One submission of the whole job: 0, or -1 with EIO, which the
// critical-error box reads as a printer that fails.
int submitToSpooler(const PrintJob& job) {
    std::vector<std::string> command = spoolerCommand;
    if (!command.empty()) {
        if (!job.title.empty()) command.insert(command.end(), {"-t", job.title});
        if (!job.queue.empty()) command.insert(command.end(), {"-d", job.queue});
    }
    CommandResult r = runCommand(command, job.text);
    if (r.succeeded) {
        lastProblem.clear();
        return 0;
    }
    lastProblem = describeFailure(command, r);
    errno = EIO;
    return -1;
}

}  // namespace

bool startPrintJob(PrintJob& job, std::string title) {
    job = PrintJob{};
    job.title = std::move(title);
    job.toDevice = !printerDestination.empty() && !isQueue(printerDestination);
    if (job.toDevice) {
        job.open = openPrinterOutput(job.device, printerDestination);
    } else {
        job.queue = printerDestination;
        job.open = true;
    }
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
    bool ok = deviceCall(context, [&] { return submitToSpooler(job); }) >= 0;
    job.text.clear();
    return ok;
}
