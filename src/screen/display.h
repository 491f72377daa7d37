// Where the grid is shown. The terminal installs its display when it starts
// and removes it when it ends; with none installed (tests, the actions for
// scripts) showing does nothing.
#pragma once

struct GridDisplay {
    void (*show)();       // copy the grid now
    void (*showIfDue)();  // copy it when the last copy is more than 50 ms old
};
void setGridDisplay(const GridDisplay* display);
// No display, no hook, no resizes counted.
void resetDisplay();

// Copies the grid to the terminal now.
void showGrid();
// Acts on a pending signal, then copies the grid when due; cheap enough to
// call once per catalog node.
void showGridIfDue();

// Acts on a signal that arrived meanwhile; called at the safe points
// (waiting for a key, flushing the grid during long work). The error layer
// installs it with its signal handlers.
extern void (*signalPendingHook)();
// Bumped each time the terminal changes size. A wait for a key comes back
// after a resize (with no key), so a screen that follows the size can redraw.
extern int terminalResizes;
