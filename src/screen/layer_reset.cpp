#include "screen/layer_reset.h"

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
    resetConsole();
    resetGrid();
}
