#include "devices/printer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "devices/printer_output.h"
#include "platform/child_process.h"
#include "screen/keyboard.h"

std::vector<std::string> spoolerCommand = {"lp", "-s"};
std::vector<std::string> queueListCommand = {"lpstat", "-a"};
std::vector<std::string> schedulerStatusCommand = {"lpstat", "-r"};

static std::string printerDestination;
static std::string lastProblem;

void setPrinterDestination(std::string destination) { printerDestination = std::move(destination); }

const std::string& printProblem() { return lastProblem; }

namespace {

// Bytes gathered before they are written to the device.
constexpr size_t printerChunk = 16384;

// A reader that went away gives EPIPE rather than ending the program.
struct BrokenPipeQuiet {
    struct sigaction old {};
    BrokenPipeQuiet() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &old);
    }
    ~BrokenPipeQuiet() { ::sigaction(SIGPIPE, &old, nullptr); }
};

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
    int waitError = 0;   // ETIMEDOUT: it stopped reading; ECANCELED: Esc
    bool succeeded = false;
    int status = -1;  // exit status, or -1 after a signal
    std::string output;
    std::string errors;
};

// Runs argv without a shell, input on its standard input. Its output goes
// into memory files rather than pipes, so a chatty child can never block
// while it is still being fed. A child that stops reading, or Esc while it
// is fed or waited for, stops it.
CommandResult runCommand(const std::vector<std::string>& command, std::string_view input) {
    CommandResult result;
    int fds[2] = {-1, -1};
    int out = ::memfd_create("nelox-output", MFD_CLOEXEC);
    int err = ::memfd_create("nelox-errors", MFD_CLOEXEC);
    if (command.empty() || out < 0 || err < 0 || ::pipe2(fds, O_CLOEXEC) < 0) {
        result.spawnError = command.empty() ? ENOENT : errno;
        for (int fd : {out, err})
            if (fd >= 0) ::close(fd);
        return result;
    }
    ChildProcess child;
    result.spawnError = child.start(command[0], command, ChildStdio{fds[0], out, err});
    ::close(fds[0]);
    if (result.spawnError == 0) {
        ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
        bool fed;
        {
            BrokenPipeQuiet quiet;
            fed = writeAllToPrinter(fds[1], input.data(), input.size());
        }
        if (!fed && (errno == ETIMEDOUT || errno == ECANCELED)) result.waitError = errno;
        ::close(fds[1]);
        int status = 0;
        if (result.waitError) {
            // Half a job is no job: the spooler is stopped before it prints it.
            child.stop(&status);
        } else if (!child.waitWhile(printerWaitGoesOn, &status)) {
            result.waitError = ECANCELED;
        }
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
        result.succeeded = fed && !result.waitError && result.status == 0;
        result.output = readBack(out);
        result.errors = readBack(err);
    } else {
        ::close(fds[1]);
    }
    ::close(out);
    ::close(err);
    return result;
}

// The last line of a child's complaint, fit to be shown on one line.
std::string lastLineOf(const std::string& text) {
    size_t end = text.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) return "";
    size_t newline = text.rfind('\n', end);
    size_t start = newline == std::string::npos ? 0 : newline + 1;
    return printableText(text.substr(start, std::min<size_t>(end + 1 - start, 200)));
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
// *cancelled tells of an Esc while the list was awaited.
bool isQueue(const std::string& name, bool* cancelled) {
    if (name.find('/') != std::string::npos || queueListCommand.empty()) return false;
    CommandResult r = runCommand(queueListCommand, {});
    *cancelled = r.waitError == ECANCELED;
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

// One submission of the whole job: 0, or -1 with ETIMEDOUT when the
// spooler stopped reading (not ready), ECANCELED after Esc, else EIO, which
// the critical-error box reads as a printer that fails.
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
    if (r.waitError) {
        errno = r.waitError;
        return -1;
    }
    lastProblem = describeFailure(command, r);
    errno = EIO;
    return -1;
}

// Esc typed while the printer waited, during the print: put back, so that
// the print loop stops at it as it would between two entries.
void keepEscForThePrintLoop(const PrintJob& job) {
    if (job.escaped) queueKey(keyEsc);
}

// Writes the bytes waiting for the device; what cannot be written is
// dropped with the rest of the print.
void flushToDevice(PrintJob& job) {
    DeviceError context{0, true, true, printerDestination};
    BrokenPipeQuiet quiet;
    size_t done = 0;
    while (!job.lost && done < job.pending.size()) {
        ssize_t n = deviceCall(
            context, [&] { return writeToPrinter(job.device, job.pending.data() + done, job.pending.size() - done); });
        if (n < 0) {
            job.lost = true;
            job.escaped = errno == ECANCELED;
        } else if (n == 0) {
            done = job.pending.size();  // Ignore: carry on as if written
        } else {
            done += size_t(n);
        }
    }
    job.pending.clear();
}

}  // namespace

void resetPrinter() {
    printerDestination.clear();
    printerTimeoutMs = 5000;
    spoolerCommand = {"lp", "-s"};
    queueListCommand = {"lpstat", "-a"};
    schedulerStatusCommand = {"lpstat", "-r"};
    lastProblem.clear();
}

bool startPrintJob(PrintJob& job, std::string title) {
    job = PrintJob{};
    job.title = std::move(title);
    bool cancelled = false;
    job.toDevice = !printerDestination.empty() && !isQueue(printerDestination, &cancelled);
    if (cancelled) {
        job.escaped = true;
    } else if (job.toDevice) {
        DeviceError context{0, true, true, printerDestination};
        context.noIgnore = true;
        job.device = deviceCall(context, [&] { return openPrinterDevice(printerDestination); });
        job.open = job.device >= 0;
        job.escaped = !job.open && errno == ECANCELED;
    } else {
        job.queue = printerDestination;
        job.open = true;
    }
    keepEscForThePrintLoop(job);
    return job.open;
}

void writePrintJob(PrintJob& job, std::string_view bytes) {
    if (!job.open || job.lost) return;
    if (!job.toDevice) {
        job.text.append(bytes);
        return;
    }
    job.pending.append(bytes);
    if (job.pending.size() < printerChunk) return;
    flushToDevice(job);
    keepEscForThePrintLoop(job);
}

bool endPrintJob(PrintJob& job) {
    if (!job.open) return false;
    job.open = false;
    if (job.toDevice) {
        flushToDevice(job);
        ::close(job.device);
        job.device = -1;
        return !job.lost;
    }
    DeviceError context{0, true, true, spoolerCommand.empty() ? "" : spoolerCommand[0]};
    bool ok = deviceCall(context, [&] { return submitToSpooler(job); }) >= 0;
    job.text.clear();
    return ok;
}
