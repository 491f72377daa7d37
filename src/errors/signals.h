// The signals that end the program: the break key and the terminal or the
// system ending it (pending until a safe point, then a rescue copy and an
// orderly end), and the crashes (the fatal-error box at once).
#pragma once
#include <csignal>

// Installs the handlers of SIGINT, SIGHUP, SIGTERM (pending until the next
// safe point), SIGSEGV, SIGBUS, SIGFPE (the fatal-error box at once) and a
// quiet SIGPIPE. Part of installErrorHandlers.
void installSignalHandlers();
// A write past the file-size limit fails with EFBIG, answered as any failed
// write, instead of killing the program (part of installSignalHandlers;
// scripts call it themselves).
void quietFileSizeLimit();
// Test builds: arms the failure that NELOX_FORCE_DEVICE_ERROR names (part of
// installSignalHandlers; scripts, which install none, call it themselves).
void forceDeviceErrorFromEnvironment();

// Set by the signal handlers (SIGINT, SIGHUP, SIGTERM); the program acts on
// it at its next safe point: while waiting for a key, and while the screen is
// flushed during long work.
extern volatile std::sig_atomic_t pendingSignal;
// Writes the rescue copy and ends the program when a signal is pending:
// status 128 + the signal's number (130 for Ctrl+C).
void handlePendingSignal();
// No signal pending (the handlers stay installed: they belong to the process).
void resetSignals();
