#include "platform/printer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/printer_output.h"
#include "screen/keyboard.h"

extern char** environ;

std::vector<std::string> spoolerCommand = {"lp", "-s"};

static std::string printerDestination;

void setPrinterDestination(std::string destination) { printerDestination = std::move(destination); }

void resetPrinter() {
    printerDestination.clear();
    printerTimeoutMs = 5000;
    spoolerCommand = {"lp", "-s"};
}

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

// The spooler being fed; stopped if the program ends meanwhile, so that
// half a print is not printed.
pid_t runningSpooler = -1;

void stopRunningSpooler() {
    if (runningSpooler > 0) stopPrinterChild(runningSpooler);
    runningSpooler = -1;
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

// One submission of the whole job: 0, or -1 with ETIMEDOUT when the
// spooler stopped reading (not ready), ECANCELED after Esc, else EIO, which
// the critical-error box reads as a printer that fails.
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
    static const bool stopAtExit = std::atexit(stopRunningSpooler) == 0;
    (void)stopAtExit;
    pid_t pid = spawnSpooler(fds[0]);
    ::close(fds[0]);
    if (pid <= 0) {
        ::close(fds[1]);
        errno = EIO;
        return -1;
    }
    runningSpooler = pid;
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    bool fed;
    {
        BrokenPipeQuiet quiet;
        fed = writeAllToPrinter(fds[1], text.data(), text.size());
    }
    int err = fed ? 0 : errno;
    ::close(fds[1]);
    int status = 0;
    bool ended;
    if (fed) {
        ended = waitForPrinterChild(pid, &status);
        if (!ended) err = errno;
    } else {
        // Half a job is no job: the spooler is stopped before it prints it.
        stopPrinterChild(pid);
        ended = false;
    }
    runningSpooler = -1;
    if (fed && ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    errno = err == ETIMEDOUT || err == ECANCELED ? err : EIO;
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
        ssize_t n = deviceCall(context, [&] {
            return writeToPrinter(job.device, job.pending.data() + done, job.pending.size() - done);
        });
        if (n < 0) {
            job.lost = true;
            job.escaped = errno == ECANCELED;
        } else if (n == 0) done = job.pending.size();  // Ignore: carry on as if written
        else done += size_t(n);
    }
    job.pending.clear();
}

}  // namespace

bool startPrintJob(PrintJob& job) {
    job = PrintJob{};
    job.toDevice = !printerDestination.empty();
    if (job.toDevice) {
        DeviceError context{0, true, true, printerDestination};
        context.noIgnore = true;
        job.device = deviceCall(context, [&] { return openPrinterDevice(printerDestination); });
        job.open = job.device >= 0;
        job.escaped = !job.open && errno == ECANCELED;
        keepEscForThePrintLoop(job);
    } else {
        job.open = true;
    }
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
    bool ok = deviceCall(context, [&] { return submitToSpooler(job.text); }) >= 0;
    job.text.clear();
    return ok;
}
