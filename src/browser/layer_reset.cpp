#include "browser/layer_reset.h"

#include "browser/browser.h"
#include "errors/crash_terminal.h"
#include "errors/critical_error.h"
#include "errors/exit_handler.h"
#include "errors/signals.h"

void resetBrowserLayer() {
    resetBrowserState();
    resetExitHandler();
    resetCriticalErrors();
    resetSignals();
    resetCrashTerminal();
}
