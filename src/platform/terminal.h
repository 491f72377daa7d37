// The terminal behind the grid and the key queue (terminal.cpp implements
// screen/display.h and the terminal's key source).
#pragma once

// Acts on a signal that arrived meanwhile; the terminal calls it at its safe
// points (waiting for a key, flushing the grid during long work). The error
// layer installs it with its signal handlers.
extern void (*signalPendingHook)();
// Ends the program as a hang-up does; the terminal calls it when the
// terminal reports a hang-up, the end of its input or a read error (no
// SIGHUP may come: the user's shell owned the terminal, or SIGHUP is
// ignored). The error layer installs it.
extern void (*hangUpHook)();
