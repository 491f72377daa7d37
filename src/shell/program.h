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

// The last screen: rows 1-24 blank in light grey on black, cursor shown.
void shutdownScreen();
