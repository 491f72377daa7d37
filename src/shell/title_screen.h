// The title screen shown at start-up.
#pragma once

// The title screen; returns after one key.
void showTitleScreen();
