#include "errors/signals.h"

#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "devices/terminal.h"
#include "errors/crash_terminal.h"
#include "errors/exit_handler.h"
#include "errors/fatal_error_box.h"
#include "platform/file_io.h"
#include "screen/display.h"

volatile std::sig_atomic_t pendingSignal = 0;

namespace {
alignas(16) char crashStack[1 << 16];

void noteSignal(int sig) { pendingSignal = sig; }

void ignoreSignal(int) {}

int crashCode(int sig) { return sig == SIGFPE ? 200 : 204; }

// After a crash nothing may allocate or lock: the box is drawn into the grid
// and written straight to the terminal.
void crashed(int sig) {
    int code = crashCode(sig);
    if (terminalActive) {
        drawFatalErrorBox(code);
        writeGridRaw();
        waitForRawKey();
        restoreTerminalRaw();
    } else {
        writeErrorRaw(sig == SIGFPE ? "Run time error 200: Division by zero\n"
                                    : "Run time error 204: Invalid pointer operation\n");
    }
    _exit(code);
}

void onTerminate() {
    int code = 1;
    if (std::current_exception()) code = fatalCodeForCurrentException();
    fatalError(code);
}

void setHandler(int sig, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

// A signal ignored when the program started (nohup) stays ignored.
void setEndingHandler(int sig) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return;
    // No SA_RESTART: a wait for keys must wake up to act on the signal.
    setHandler(sig, noteSignal, 0);
}

#ifdef NELOX_TEST_FATAL
int forcedFatalCode = 0;

// NELOX_FORCE_FATAL=CODE makes the first safe point fail with that code,
// each through the path such a failure takes for real.
void fireForcedFatal() {
    int code = forcedFatalCode;
    if (!code) return;
    forcedFatalCode = 0;
    if (code == 203) throw std::bad_alloc();
    if (code == 204) std::raise(SIGSEGV);
    if (code == 200) std::raise(SIGFPE);
    fatalError(code);
}

// NELOX_FORCE_DEVICE_ERROR=ERRNO:PATHPART[:N] makes the first (or the N-th)
// file operation on a path containing PATHPART fail with that error (a name
// such as EIO, or a number), so that the box can be seen in a real terminal
// and a script's read meets a failing medium.
void forceDeviceError(std::string_view spec) {
    size_t colon = spec.find(':');
    if (colon == std::string_view::npos || colon + 1 == spec.size()) return;
    std::string_view name = spec.substr(0, colon);
    std::string_view pathPart = spec.substr(colon + 1);
    int nth = 1;
    size_t last = pathPart.rfind(':');
    if (last != std::string_view::npos && last + 1 < pathPart.size() &&
        pathPart.find_first_not_of("0123456789", last + 1) == std::string_view::npos) {
        nth = std::atoi(std::string(pathPart.substr(last + 1)).c_str());
        pathPart = pathPart.substr(0, last);
    }
    struct Named {
        std::string_view name;
        int err;
    };
    static constexpr Named names[] = {
        {"EIO", EIO}, {"ENOMEDIUM", ENOMEDIUM}, {"ENXIO", ENXIO}, {"ENODEV", ENODEV}, {"EROFS", EROFS},
    };
    int err = 0;
    for (const Named& n : names)
        if (n.name == name) err = n.err;
    if (!err) err = std::atoi(std::string(name).c_str());
    if (err > 0 && !pathPart.empty()) failNextOperationOn(pathPart, err, nth);
}
#endif
}  // namespace

void resetSignals() {
    pendingSignal = 0;
#ifdef NELOX_TEST_FATAL
    forcedFatalCode = 0;
#endif
}

void installSignalHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    signalPendingHook = handlePendingSignal;
    hangUpHook = [] {
        pendingSignal = SIGHUP;
        handlePendingSignal();
    };
    noteTerminalEncoding();
    for (int sig : {SIGINT, SIGHUP, SIGTERM}) setEndingHandler(sig);
    // Handlers rather than SIG_IGN, so that child processes get the default.
    setHandler(SIGPIPE, ignoreSignal, SA_RESTART);
    quietFileSizeLimit();
    stack_t stack{};
    stack.ss_sp = crashStack;
    stack.ss_size = sizeof crashStack;
    sigaltstack(&stack, nullptr);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE}) setHandler(sig, crashed, SA_ONSTACK | SA_RESETHAND | SA_NODEFER);
    std::set_terminate(onTerminate);
    std::atexit([] { endTerminal(); });
#ifdef NELOX_TEST_FATAL
    if (const char* forced = std::getenv("NELOX_FORCE_FATAL")) forcedFatalCode = std::atoi(forced);
#endif
    forceDeviceErrorFromEnvironment();
}

void quietFileSizeLimit() { setHandler(SIGXFSZ, ignoreSignal, SA_RESTART); }

void forceDeviceErrorFromEnvironment() {
#ifdef NELOX_TEST_FATAL
    if (const char* forced = std::getenv("NELOX_FORCE_DEVICE_ERROR")) forceDeviceError(forced);
#endif
}

void handlePendingSignal() {
    static bool handling = false;
    if (handling) return;
#ifdef NELOX_TEST_FATAL
    fireForcedFatal();
#endif
    int sig = pendingSignal;
    if (!sig) return;
    handling = true;
    writeRescueCopyBeforeTheEnd();
    endProgram(128 + sig);
}
