#include "browser/command_shell.h"

#include <unistd.h>

#include "platform/child_process.h"
#include "screen/display.h"
#include "screen/grid.h"
#include "base/settings.h"
#include "screen/console.h"
#include "base/memory.h"

namespace {

constexpr const char* returnHint = "Type <EXIT> to return to Nelox";

// The hint again on the terminal the shell gets, which no longer shows the grid.
void showHintOnTerminal() {
    if (!terminalActive) return;
    std::string text = std::string("\n") + returnHint + "\n";
    (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

}  // namespace

void commandShell() {
    static Cell saved[screenCells];
    chargeMemory(screenSaveBytes);
    saveRect(1, 1, screenRows, screenCols, saved);
    setBackground(settings.colors[screenBackground]);
    setForeground(settings.colors[screenText]);
    clearWindow();
    writeCentered(1, 1, 80, 12, returnHint);
    cursorOn();

    showGrid();
    suspendTerminal();
    showHintOnTerminal();
    std::string shell = userShell();
    int dosError = runChildAndWait(shell, {shell});
    resumeTerminal();

    if (dosError != 0) {
        writeText("Dos error #" + std::to_string(dosError));
        moveCursor(1, cursorRow() - textWindow.top + 2);
    }
    restoreRect(1, 1, screenRows, screenCols, saved);
    releaseMemory(screenSaveBytes);
    cursorOff();
}
