#include "browser/command_shell.h"

#include "base/memory.h"
#include "base/settings.h"
#include "devices/terminal.h"
#include "platform/child_process.h"
#include "screen/console.h"
#include "screen/grid.h"

namespace {
constexpr const char* returnHint = "Type <EXIT> to return to Nelox";
}  // namespace

void commandShell() {
    static Cell saved[screenCells];
    BudgetCharge savedScreen(screenSaveBytes);  // the save's cost, while the shell runs
    saveRect(1, 1, screenRows, screenCols, saved);
    setBackground(settings.colors[screenBackground]);
    setForeground(settings.colors[screenText]);
    clearWindow();
    writeCentered(1, 1, 80, 12, returnHint);
    // The shell's prompt goes beneath the hint, not over it.
    moveCursor(1, 2);
    cursorOn();

    suspendTerminal();
    std::string shell = userShell();
    int dosError = runChildAndWait(shell, {shell});
    resumeTerminal();

    if (dosError != 0) {
        writeText("Dos error #" + std::to_string(dosError));
        moveCursor(1, cursorRow() - textWindow.top + 2);
    }
    restoreRect(1, 1, screenRows, screenCols, saved);
    cursorOff();
}
