// Program entry; the start-up sequence lives in shell/, and errors/ turns
// any internal failure into the fatal-error box.
#include "errors/exit_handler.h"
#include "platform/archive_worker.h"
#include "shell/program.h"

int main(int argc, char** argv) {
    // Started again as an archive reader in a sandbox: nothing of the program runs.
    if (isArchiveWorker(argc, argv)) return runArchiveWorker();
    return runGuarded(runProgram, argc, argv);
}
