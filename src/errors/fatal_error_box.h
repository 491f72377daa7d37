// The "Fatal  Error" box that reports an unrecoverable error.
#pragma once

// Draws the box with the code's text and number into the grid. Uses no
// memory, so the crash path can call it.
void drawFatalErrorBox(int code);
