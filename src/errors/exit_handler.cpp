#include "errors/exit_handler.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "base/text.h"
#include "catalog/catalog_tree.h"
#include "catalog/rescue_copy.h"
#include "devices/printer.h"
#include "devices/terminal.h"
#include "errors/critical_error.h"
#include "errors/error_screen.h"
#include "errors/error_texts.h"
#include "platform/file_io.h"
#include "screen/console.h"

namespace {
// Said on the terminal after it is back in its normal mode.
std::string exitMessage;
// Unsaved changes that no rescue copy holds: the end must not say success.
bool changesLost = false;

// A path as one word for the user's shell.
std::string shellWord(const std::string& path) {
    bool plain = !path.empty();
    for (unsigned char c : path)
        if (!(std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c >= 0x80)) plain = false;
    if (plain) return path;
    std::string quoted = "'";
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// What every end does: the cursor shown, light grey on black for whatever
// comes after, the device errors back to the file layer's own answer, and the
// terminal in its normal mode.
void restoreAtEnd() {
    switchCursor(1);
    textAttr = 7;
    currentAttr = 7;
    removeErrorHandlers();
    endTerminal();
    if (!exitMessage.empty()) std::fprintf(stderr, "%s\n", printableText(exitMessage).c_str());
    exitMessage.clear();
    // The box could only say "printer"; the spooler's own words tell a
    // refusing queue from a scheduler that is not running.
    if (!printProblem().empty())
        std::fprintf(stderr, "nelox: the last print failed: %s\n", printableText(printProblem()).c_str());
}
}  // namespace

void resetExitHandler() {
    exitMessage.clear();
    changesLost = false;
}

void writeRescueCopyBeforeTheEnd() {
    // The terminal may be gone (SIGHUP): a device error while the copy is
    // written must fail, not wait for an answer nobody can give.
    deviceErrorHandler = nullptr;
    RescueCopy copy = writeRescueCopy();
    if (!copy.needed) return;
    if (copy.path.empty()) {
        changesLost = true;
        exitMessage = "nelox: the changed catalog could not be written to " + catalogFileName +
                      ".SAV, nor to the current or the home directory: the changes are lost";
    } else {
        exitMessage =
            "nelox: the unsaved changes are in " + copy.path + "; to load them, run: nelox " + shellWord(copy.written);
    }
}

void endProgram(int status) {
    restoreAtEnd();
    std::exit(status == 0 && changesLost ? 1 : status);
}

void abortProgram(int status) {
    writeRescueCopyBeforeTheEnd();
    endProgram(status);
}

void fatalError(int code) {
    static bool reported = false;
    // A second fatal error on the way out is not reported again.
    if (!reported) {
        reported = true;
        // The tree is still whole after an exception: keep the user's changes.
        writeRescueCopyBeforeTheEnd();
        bool shown = terminalActive;
        showFatalErrorBox(code);
        if (!shown) {
            // Nobody saw the box: say it where the user will see it.
            std::fprintf(stderr, "Run time error %d: %.*s\n", code, int(fatalErrorText(code).size()),
                         fatalErrorText(code).data());
        }
    }
    restoreAtEnd();
    std::exit(code & 0xFF);
}

int fatalCodeForCurrentException() {
    try {
        throw;
    } catch (const std::bad_alloc&) { return 203; } catch (const std::out_of_range&) {
        return 201;
    } catch (const std::length_error&) { return 201; } catch (const std::range_error&) {
        return 201;
    } catch (const std::overflow_error&) { return 205; } catch (const std::underflow_error&) {
        return 206;
    } catch (const std::domain_error&) { return 207; } catch (...) {
        // No code fits: the box says "Unknown Error # " with this number.
        return 1;
    }
}

int runGuarded(const std::function<int()>& body) {
    try {
        return body();
    } catch (const ProgramAborted& aborted) { abortProgram(aborted.status); } catch (...) {
        fatalError(fatalCodeForCurrentException());
    }
}

int runGuarded(int (*body)(int, char**), int argc, char** argv) {
    return runGuarded([&] { return body(argc, argv); });
}
