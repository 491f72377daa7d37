// The screen's observer of long work in the catalog core: the memory
// indicator, the Directory and Volume lines of the Update box (from the
// window's corner), the grid copied while the work runs, Esc to stop it.
#pragma once

// Makes the screen the work observer; the console's reset does it.
void showWorkOnScreen();
