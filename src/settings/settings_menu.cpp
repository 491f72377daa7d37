#include "settings/settings_menu.h"

#include <algorithm>
#include <iterator>

#include "base/settings.h"
#include "base/text.h"
#include "catalog/defaults_file.h"
#include "platform/file_io.h"
#include "screen/console.h"
#include "screen/grid.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"
#include "screen/line_editor.h"
#include "settings/color_editor.h"
#include "settings/mask_editor.h"
#include "settings/print_layout_editor.h"

// F1 on this screen.
const HelpText setDefaultsHelp{"Help: Set defaults",
                               {
                                   "Changes take effect at once; W keeps them in the defaults file.",
                                   "  C  colours              P  print layout        M  masks",
                                   "  F  default catalog      D  defaults file name  T  title screen",
                                   "  S  auto-sort on/off     A  archive reading on/off",
                                   "  R  read the defaults file again           W  write it",
                                   "  Esc  back to the main menu",
                                   helpDiffers,
                                   "  Nothing outlasts this run unless you press W.",
                                   "  Arrow keys act as letters here: Down opens the print layout,",
                                   "  Right the masks, Ins reads the defaults, Del toggles auto-sort.",
                               }};

namespace {

// The cells under the two editors' boxes while one of them is open.
Cell settingsSaveBuffer[screenCells];
constexpr int savedTop = 3, savedLeft = 45, savedRows = 16, savedColumns = 35;

constexpr int statusAttr = 15;  // white on black, whatever the colour set says

std::string onOff(bool on) { return on ? "ON   " : "OFF   "; }

void drawMenu() {
    showMemFree();
    menuRows("  Colors  File  Title-screen  Print-settings  Mask-set  Def-file",
             "  Read-defaults  Write-defaults  auto-Sort  Archive-read", 65, "<ESC> to exit");
    writeAt(2, 1, statusAttr, std::string(59, ' ') + "Default catalog: " + settings.defaultCatalog);
    writeAt(3, 1, statusAttr, "Archive-read: " + onOff(settings.archiveRead));
    writeAt(4, 1, statusAttr, "Title Screen: " + onOff(settings.titleScreen));
    writeAt(5, 1, statusAttr, "auto-Sort: " + onOff(settings.autoSort));
    writeAt(6, 1, statusAttr, "Active DEF-File: " + settings.defaultsFile + std::string(18, ' '));
    writeAt(12, 1, statusAttr, "Colors:");
    colorPreview(9, 7);
}

// One command key; an extended key counts as the character of its scan code.
int readMenuChoice() {
    flushKeyboard();
    return scanCodeAsCharacter(readCommandKey());
}

// The typed name; nothing after Esc.
std::string promptForName(int maxLen) {
    currentAttr = colorPair(menuBackground, menuText);
    EditedLine edited = editLine("", maxLen);
    return edited.end == EditEnd::esc ? std::string() : edited.text;
}

void promptDefaultCatalog() {
    menuPrompt("Enter default catalog file: ", "", 65, "<ESC> to abort");
    std::string entry = promptForName(40);
    if (entry.empty()) return;
    // Linux names have case: a file of the typed spelling is taken as it is.
    settings.defaultCatalog = dosCaseName(entry);
}

void promptDefaultsFile() {
    menuPrompt("Enter alternate default filename: ", "              EXTENSION OF '.DEF' WILL BE ADDED ... ", 65,
               "<ESC> to abort");
    std::string entry = promptForName(12);
    if (entry.empty()) return;
    // The name runs up to and including the first character that cannot be
    // part of it; a "." there means the user typed an extension of his own.
    std::u32string name;
    for (char32_t c : toCodePoints(entry)) {
        name += c;
        if (c < U'!' || c > U'z' || c == U'.') break;
    }
    if (name.back() == U'.') return;
    settings.defaultsFile = upperCase(toUtf8(name)) + ".DEF";
}

void runBoxEditor(void (*editor)()) {
    saveRect(savedTop, savedLeft, savedRows, savedColumns, settingsSaveBuffer);
    editor();
    restoreRect(savedTop, savedLeft, savedRows, savedColumns, settingsSaveBuffer);
}

}  // namespace

void resetSettingsScreens() {
    std::fill(std::begin(settingsSaveBuffer), std::end(settingsSaveBuffer), Cell{});
    resetMaskEditor();
}

void writeDefaultsFromMenu(const std::string& name) {
    menuRows();
    DefaultsWrite written = writeDefaults(name);
    if (!written.ok()) showMessage(written.refusal);
}

void settingsMenu() {
    HelpScope help(setDefaultsHelp);
    setBackground(0);
    clearWindow();
    for (;;) {
        drawMenu();
        switch (readMenuChoice()) {
            case 'C':
                colorEditor();
                break;
            case 'F':
                promptDefaultCatalog();
                break;
            case 'T':
                settings.titleScreen = !settings.titleScreen;
                break;
            case 'P':
                runBoxEditor(printLayoutEditor);
                break;
            case 'M':
                runBoxEditor(maskEditor);
                break;
            case 'D':
                promptDefaultsFile();
                break;
            case 'R':
                (void)readDefaults(settings.defaultsFile);
                break;
            case 'W':
                writeDefaultsFromMenu(settings.defaultsFile);
                break;
            case 'S':
                settings.autoSort = !settings.autoSort;
                break;
            case 'A':
                settings.archiveRead = !settings.archiveRead;
                break;
            case keyEsc:
                return;
            default:
                break;
        }
    }
}
