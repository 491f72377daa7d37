// The terminal behind the grid and the key queue: while it is started it is
// the grid's display (screen/display.h) and the key queue's source.
#pragma once

// Starts and ends the full-screen terminal; startTerminal says why it could
// not start (notFullScreen: a known type that cannot move the cursor).
enum class TerminalStart { started, notATerminal, unknownType, notFullScreen };
TerminalStart startTerminal();
void endTerminal();
// Ends the terminal if it runs and forgets all that it knew, as a run starts.
void resetTerminalState();
// Hands the terminal over to a child in its normal mode, and takes it back
// (redrawing the whole grid).
void suspendTerminal();
void resumeTerminal();
// The terminal's size; sizeWithoutTerminal when none is open (tests set it).
struct TerminalSize {
    int rows = 25, cols = 80;
};
TerminalSize terminalSize();
extern TerminalSize sizeWithoutTerminal;
// True between startTerminal and endTerminal.
extern bool terminalActive;
// Sounds the terminal bell (the speaker's tones).
void soundBell();
// Ends the program as a hang-up does; the terminal calls it when the
// terminal reports a hang-up, the end of its input or a read error (no
// SIGHUP may come: the user's shell owned the terminal, or SIGHUP is
// ignored). The error layer installs it.
extern void (*hangUpHook)();
