// The program's spine: command line, start-up, main menu, shutdown.
#pragma once

int runProgram(int argc, char** argv);
