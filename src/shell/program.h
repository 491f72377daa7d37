// The program's spine: command line, start-up, main menu, shutdown.
#pragma once

// The whole run: returns (or ends the process with) the exit status.
int runProgram(int argc, char** argv);

// The built-in values, then the defaults file, then the catalog named on
// the command line.
void setStartValues();
// Start-up: built-in values, the defaults file, the command-line catalog,
// the title screen and an empty catalog.
void initProgram();
// The title screen; returns after one key.
void showTitleScreen();

// The main menu drawn on rows 1-24.
void drawMainMenu();
// One pass of the main menu: draws it, reads one key and runs its command.
// True when the user confirmed the exit.
bool mainMenuPass();
// Passes until the exit is confirmed.
void runMainMenu();
// Offers to save changes, then the exit box; true = leave the program.
bool confirmExit();

// The last screen: rows 1-24 blank in light grey on black, cursor shown.
void shutdownScreen();
