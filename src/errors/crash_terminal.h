// The terminal as the crash path sees it: after SIGSEGV or SIGFPE nothing
// that allocates or locks may run, so the grid is written with write(2) and
// the terminal modes are put back by hand. Every function here is
// async-signal-safe.
#pragma once

// Takes the terminal's modes and encoding now; start-up calls it once the
// terminal layer has set the locale (the modes themselves are taken before
// main, while the terminal is still in its normal mode).
void noteTerminalEncoding();
// Back to UTF-8 output. The terminal modes taken before main are kept: they
// are what the process found, and only the end puts them back.
void resetCrashTerminal();
// Writes the whole grid to standard output with escape sequences.
void writeGridRaw();
// Waits for one key on standard input (any bytes; none on end of input).
void waitForRawKey();
// Puts the terminal back as it was when the program started.
void restoreTerminalRaw();
// Writes text to standard error.
void writeErrorRaw(const char* text);
