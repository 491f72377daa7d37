#include "screen/display.h"

void (*signalPendingHook)() = nullptr;
int terminalResizes = 0;

namespace {
const GridDisplay* installed = nullptr;
}

void setGridDisplay(const GridDisplay* display) { installed = display; }

void resetDisplay() {
    installed = nullptr;
    signalPendingHook = nullptr;
    terminalResizes = 0;
}

void showGrid() {
    if (installed) installed->show();
}

void showGridIfDue() {
    if (signalPendingHook) signalPendingHook();
    if (installed) installed->showIfDue();
}
