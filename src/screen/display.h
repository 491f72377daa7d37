// What the program asks of the terminal that shows the grid. When no
// terminal is open (tests), every call does nothing.
#pragma once

// Copies the grid to the terminal now.
void showGrid();
// Copies the grid when the last copy is more than 50 ms old; cheap enough to
// call once per catalog node.
void showGridIfDue();
// Starts and ends the full-screen terminal. startTerminal returns false when
// standard input or output is not a terminal.
bool startTerminal();
void endTerminal();
// Hands the terminal over to a child in its normal mode, and takes it back
// (redrawing the whole grid).
void suspendTerminal();
void resumeTerminal();
// True between startTerminal and endTerminal.
extern bool terminalActive;
// Sounds the terminal bell (the speaker's tones).
void soundBell();
