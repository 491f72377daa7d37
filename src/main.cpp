// Program entry; the start-up sequence lives in shell/, and errors/ turns
// any internal failure into the fatal-error box.
#include "errors/exit_handler.h"
#include "shell/program.h"

int main(int argc, char** argv) { return runGuarded(runProgram, argc, argv); }
