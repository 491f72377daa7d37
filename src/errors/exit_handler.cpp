#include "errors/exit_handler.h"

#include <cstdlib>

#include "platform/display.h"

void endProgram(int status) {
    endTerminal();
    std::exit(status);
}

volatile std::sig_atomic_t pendingSignal = 0;

void handlePendingSignal() {}
