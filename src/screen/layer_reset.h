// The reset of all state this layer owns.
#pragma once

// Puts the grid, the console, the keyboard, the line editor and the help box
// back as a run starts; no display is installed afterwards.
void resetScreenLayer();
