#include "shell/program.h"

#include "scan/content_hashing.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/memory.h"
#include "base/settings.h"
#include "base/text.h"
#include "browser/browser.h"
#include "browser/list_box.h"
#include "browser/print.h"
#include "browser/wide_list.h"
#include "catalog/catalog_tree.h"
#include "catalog/defaults_file.h"
#include "devices/printer.h"
#include "devices/terminal.h"
#include "dialogs/catalog_dialogs.h"
#include "dialogs/read_disks_screen.h"
#include "errors/critical_error.h"
#include "errors/exit_handler.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/system_memory.h"
#include "scan/media_scan.h"
#include "screen/console.h"
#include "screen/display.h"
#include "shell/command_line.h"
#include "shell/layer_reset.h"
#include "shell/main_menu.h"
#include "shell/script_mode.h"
#include "shell/title_screen.h"

namespace {
// The catalog named on the command line, upper-cased as DOS names are unless
// a file of the typed spelling exists. It is kept whole: the 80 characters
// of a dialog's field limit typing, not a path given here.
std::string catalogArgument(const std::string& typed) { return dosCaseName(typed); }

// Why the terminal could not be started, and what to do about it.
std::string terminalProblem(TerminalStart start) {
    if (start == TerminalStart::notATerminal) return "standard input and output must be a terminal";
    const char* term = std::getenv("TERM");
    std::string remedy = "; set a known one, for example: TERM=xterm-256color nelox";
    if (!term || !*term) return "the terminal type is not set (TERM is empty)" + remedy;
    if (start == TerminalStart::notFullScreen)
        return "the terminal type '" + std::string(term) +
               "' (TERM) cannot move the cursor; Nelox needs a full-screen terminal, for example: "
               "TERM=xterm-256color nelox";
    return "unknown terminal type '" + std::string(term) + "' (TERM)" + remedy;
}
}  // namespace

void setStartValues() {
    resetSettings();
    readDefaults(settings.defaultsFile);
    if (commandLine.hasCatalog) settings.defaultCatalog = catalogArgument(commandLine.catalog);
}

void initProgram() {
    setWindow(1, 1, 80, 25);
    clearWindow();
    cursorOff();
    setStartValues();
    if (settings.titleScreen) showTitleScreen();
    clearArea(1, 1, 80, 24, screenBackground);
    newCatalogShown();
    // The screens start without memories of an earlier session.
    resetCatalogDialogs();
    resetBrowserState();
    resetReadDisksScreen();
}

void shutdownScreen() {
    cursorOn();
    setBackground(0);
    setForeground(7);
    currentAttr = 7;
    clearWindow();
    showGrid();
}

int runProgram(int argc, char** argv) {
    resetAllLayers();
    CommandLine parsed;
    std::string error;
    switch (parseCommandLine(argc, argv, &parsed, &error)) {
        case CommandLineAction::error:
            std::fprintf(stderr, "%s\n", printableText(error).c_str());
            return 2;
        case CommandLineAction::help:
            std::fputs(helpText().c_str(), stdout);
            return 0;
        case CommandLineAction::version:
            std::puts("nelox " NELOX_VERSION);
            return 0;
        case CommandLineAction::run:
            break;
    }
    commandLine = parsed;
    readTimeZoneOnce();
    setGivenDrives(commandLine.drives);
    setPrinterDestination(commandLine.printer);
    memoryBudget = commandLine.memory > 0 ? commandLine.memory : machineMemoryBudget();
    readHashMode = commandLine.hashMode;
    mediaDetailsWanted = commandLine.metadata;
    if (commandLine.script.action != ScriptAction::none) return runScriptAction();
    if (TerminalStart start = startTerminal(); start != TerminalStart::started) {
        std::fprintf(stderr, "nelox: %s\n", printableText(terminalProblem(start)).c_str());
        // Started bare from a script: what it could have asked for.
        if (argc == 1 && start == TerminalStart::notATerminal) std::fprintf(stderr, "%s\n", usageLine);
        return 1;
    }
    installErrorHandlers();
    hashErrorsAnswered = true;  // the box answers a file's read error
    initProgram();
    wideBrowserChosen = commandLine.wide;
    loadCatalogDialog(17, 8);
    runMainMenu();
    shutdownScreen();
    endProgram(0);
}
