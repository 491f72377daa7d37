#include "shell/program.h"

// Placeholder until the main menu lands.
int runProgram(int, char**) { return 0; }
