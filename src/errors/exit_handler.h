// Every end of the program goes through here, so the terminal is always
// restored.
#pragma once

// Ends the program with this exit status after restoring the terminal.
[[noreturn]] void endProgram(int status);

#include <csignal>

// Set by the signal handlers (SIGINT, SIGHUP, SIGTERM); the program acts on
// it at its next safe point: while waiting for a key, and while the screen is
// flushed during long work.
extern volatile std::sig_atomic_t pendingSignal;
// Writes the rescue copy and ends the program when a signal is pending.
void handlePendingSignal();
