// What the program asks of the terminal that shows the grid. When no
// terminal is open (tests), every call does nothing.
#pragma once

// Copies the grid to the terminal now.
void showGrid();
// Copies the grid when the last copy is more than 50 ms old; cheap enough to
// call once per catalog node.
void showGridIfDue();
// Starts and ends the full-screen terminal; startTerminal says why it could
// not start (notFullScreen: a known type that cannot move the cursor).
enum class TerminalStart { started, notATerminal, unknownType, notFullScreen };
TerminalStart startTerminal();
void endTerminal();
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
// Bumped each time the terminal changes size. A wait for a key comes back
// after a resize (with no key), so a screen that follows the size can redraw.
extern int terminalResizes;
// True between startTerminal and endTerminal.
extern bool terminalActive;
// No terminal will ever show the grid in this run (the actions for scripts):
// drawing that is only there to be watched, such as the memory indicator
// redrawn for every node read, is skipped.
extern bool gridUnseen;
// Sounds the terminal bell (the speaker's tones).
void soundBell();
