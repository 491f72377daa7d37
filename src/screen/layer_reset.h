// The reset of all state the screen and devices folders own.
#pragma once

// Puts the grid, the console, the keyboard, the help box, the terminal and the
// printer back as a run starts; no display is installed afterwards. Ends the
// terminal if it runs.
void resetScreenLayer();
