#include "devices/printer_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>

#include "devices/terminal.h"
#include "screen/display.h"
#include "screen/keyboard.h"

int printerTimeoutMs = 5000;

namespace {
using Clock = std::chrono::steady_clock;

// The waits are cut into slices so that keys and signals are looked at.
constexpr int sliceMs = 50;

// True when Esc has been typed; the keys before it are dropped, as the
// print loop drops them.
bool escTyped() {
    while (keyWaiting())
        if (getKey() == keyEsc) return true;
    return false;
}

}  // namespace

bool printerWaitGoesOn() {
    showGridIfDue();
    if (signalPendingHook) signalPendingHook();
    return !escTyped();
}

namespace {

// One slice of a wait: the printer looked after, then the wait itself.
// false after Esc.
bool waitSlice(pollfd* fd) {
    if (!printerWaitGoesOn()) return false;
    if (fd)
        (void)::poll(fd, 1, sliceMs);
    else
        ::usleep(sliceMs * 1000);
    if (signalPendingHook) signalPendingHook();
    return true;
}

struct Deadline {
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(printerTimeoutMs);
    bool passed() const { return Clock::now() >= end; }
};
}  // namespace

int openPrinterDevice(const std::string& path) {
    Deadline deadline;
    for (;;) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666);
        if (fd >= 0) return fd;
        // A FIFO without a reader: wait for one.
        if (errno != ENXIO && errno != EINTR) return -1;
        if (deadline.passed()) {
            errno = ENXIO;
            return -1;
        }
        if (!waitSlice(nullptr)) {
            errno = ECANCELED;
            return -1;
        }
    }
}

ssize_t writeToPrinter(int fd, const char* data, size_t size) {
    Deadline deadline;
    for (;;) {
        ssize_t n = ::write(fd, data, size);
        if (n >= 0) return n;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
        if (deadline.passed()) {
            errno = ETIMEDOUT;
            return -1;
        }
        pollfd out{fd, POLLOUT, 0};
        if (!waitSlice(&out)) {
            errno = ECANCELED;
            return -1;
        }
    }
}

bool writeAllToPrinter(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = writeToPrinter(fd, data, size);
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}
