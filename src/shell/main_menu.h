// The main menu and the exit box.
#pragma once

// The main menu drawn on rows 1-24.
void drawMainMenu();
// One pass of the main menu: draws it, reads one key and runs its command.
// True when the user confirmed the exit.
bool mainMenuPass();
// Passes until the exit is confirmed.
void runMainMenu();
// Offers to save changes, then the exit box; true = leave the program.
bool confirmExit();

struct HelpText;
// What F1 shows on this screen.
extern const HelpText mainMenuHelp;
