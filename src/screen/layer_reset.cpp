#include "screen/layer_reset.h"

#include "base/work_observer.h"
#include "devices/printer.h"
#include "devices/terminal.h"
#include "screen/console.h"
#include "screen/display.h"
#include "screen/grid.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"

void resetScreenLayer() {
    resetTerminalState();
    resetPrinter();
    resetKeyboard();
    resetHelp();
    resetDisplay();
    // The screens are the observer a run starts with: resetConsole installs
    // them again, and the base layer's reset below leaves the observer be.
    resetWorkObserver();
    resetConsole();
    resetGrid();
}
