// The screen's observer of long work in the catalog core: the memory
// indicator, the Directory and Volume lines of the Update box (from the
// window's corner) with the progress of a reading, the grid copied while
// the work runs, and Esc, which asks whether to stop it.
#pragma once

// Makes the screen the work observer; the console's reset does it.
void showWorkOnScreen();
