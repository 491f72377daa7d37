#include "shell/main_menu.h"

#include "base/settings.h"
#include "base/text.h"
#include "browser/browser.h"
#include "browser/deletion.h"
#include "browser/locate.h"
#include "browser/stats_screen.h"
#include "dialogs/catalog_dialogs.h"
#include "dialogs/read_disks_screen.h"
#include "screen/console.h"
#include "screen/grid.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"
#include "settings/settings_menu.h"

// F1 on this screen.
const HelpText mainMenuHelp{"Help: Main menu",
                            {
                                "One key runs one command; lower case works as well.",
                                "  V    View: browse every entry of the catalog",
                                "  U    Update: read a disk or a directory into the catalog",
                                "  D    Delete-volumes: remove whole volumes from the catalog",
                                "  S    Set-defaults: colours, masks, print layout, switches",
                                "  R    Read a catalog file        W    Write the catalog to its file",
                                "  L    Locate: every hit of a search across the whole catalog",
                                "  T    statistics: files and bytes by type, year, size, volume",
                                "  F1   help, on every screen",
                                "  Esc  leave Nelox",
                                helpDiffers,
                                "  Esc here leads to leaving: first the question whether to save the",
                                "  changes, then the exit box, which answers only to Y or N.",
                                "  Nothing is saved by itself: W writes the catalog file.",
                                "  Ctrl+C ends at once; unsaved changes go to a .SAV copy of the file.",
                            }};

namespace {
// Commands are compared in capitals; only a-z change.
void drawExitBox() {
    currentAttr = windowColors();
    writeAt(10, 27, currentAttr, "┌───────────────────────┐");
    writeAt(11, 27, currentAttr, "│      EXIT TO DOS      │");
    writeAt(12, 27, currentAttr, "│                       │");
    writeAt(13, 27, currentAttr, "│    Confirm: (Y/N)?    │");
    writeAt(14, 27, currentAttr, "└───────────────────────┘");
    setBackground(settings.colors[windowBackground]);
    setForeground(settings.colors[windowText] + 128);
    moveCursor(34, 11);
    writeText("EXIT TO DOS");
}
}  // namespace

void drawMainMenu() {
    clearArea(1, 1, 80, 22, screenBackground);
    showMemFree();
    menuRows("  View  Update  Delete-volumes  Set-defaults", "  Read  Write", 65, "<ESC> to quit");
}

bool mainMenuPass() {
    drawMainMenu();
    switch (readCharacterKey()) {
        case 'V':
            viewCatalog();
            break;
        case 'D':
            deleteVolumes();
            break;
        case 'U':
            readDisksScreen();
            break;
        case 'R':
            loadCatalogDialog(17, 8);
            break;
        case 'W':
            saveCatalogDialog(17, 8);
            break;
        case 'S':
            settingsMenu();
            break;
        case 'L':
            locateScreen(false);
            break;
        case 'T':
            statsScreen(nullptr);
            break;
        case keyEsc:
            return confirmExit();
        default:
            break;
    }
    return false;
}

void runMainMenu() {
    HelpScope help(mainMenuHelp);
    while (!mainMenuPass()) {}
}

bool confirmExit() {
    menuRows();
    if (!askSaveChanges(17, 8)) return false;
    drawExitBox();
    int key = readAnswer("YN");
    clearArea(27, 10, 80, 14, screenBackground);
    return key == 'Y';
}
