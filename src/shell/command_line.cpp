#include "shell/command_line.h"

#include <string_view>

#include "base/memory.h"
#include "base/text.h"

CommandLine commandLine;

void resetCommandLine() { commandLine = CommandLine{}; }

const char* const usageLine = "usage: nelox [--drive X=PATH]... [--memory BYTES] [--printer DEST] [CATALOG]";

namespace {
struct Parser {
    int argc;
    const char* const* argv;
    int index = 1;
    CommandLine* result;
    std::string* error;

    bool fail(std::string message) {
        *error = "nelox: " + message + " (" + usageLine + ")";
        return false;
    }

    // The value of an option: after "=" in the same argument, or the next one.
    bool takeValue(std::string_view option, std::string_view attached, bool hasAttached, std::string* value) {
        if (hasAttached) {
            *value = std::string(attached);
        } else if (index + 1 < argc) {
            *value = argv[++index];
        } else {
            return fail(std::string(option) + " needs a value");
        }
        if (value->empty()) return fail(std::string(option) + " needs a value");
        return true;
    }

    bool addDrive(const std::string& value) {
        char letter = value[0];
        letter = char(upperKey(letter));
        if (letter < 'A' || letter > 'Z' || value.size() < 3 || value[1] != '=')
            return fail("bad --drive value '" + value + "', expected X=PATH");
        for (DriveOption& drive : result->drives)
            if (drive.letter == letter) {
                drive.path = value.substr(2);
                return true;
            }
        result->drives.push_back({letter, value.substr(2)});
        return true;
    }

    bool setMemory(const std::string& value) {
        int64_t bytes = 0;
        if (!parseMemorySize(value, &bytes)) return fail("bad --memory value '" + value + "'");
        result->memory = bytes;
        return true;
    }

    // One option argument; false on error.
    bool option(std::string_view argument, CommandLineAction* action) {
        std::string_view name = argument;
        std::string_view attached;
        size_t equals = argument.find('=');
        bool hasAttached = equals != std::string_view::npos;
        if (hasAttached) {
            name = argument.substr(0, equals);
            attached = argument.substr(equals + 1);
        }
        if ((name == "--help" || name == "-h") && !hasAttached) {
            *action = CommandLineAction::help;
            return true;
        }
        if (name == "--version" && !hasAttached) {
            *action = CommandLineAction::version;
            return true;
        }
        std::string value;
        if (name == "--drive") return takeValue(name, attached, hasAttached, &value) && addDrive(value);
        if (name == "--memory") return takeValue(name, attached, hasAttached, &value) && setMemory(value);
        if (name == "--printer") {
            if (!takeValue(name, attached, hasAttached, &value)) return false;
            result->printer = value;
            return true;
        }
        return fail("unknown option '" + std::string(argument) + "'");
    }
};
}  // namespace

CommandLineAction parseCommandLine(int argc, const char* const* argv, CommandLine* result,
                                   std::string* error) {
    *result = CommandLine{};
    error->clear();
    Parser parser{argc, argv, 1, result, error};
    CommandLineAction action = CommandLineAction::run;
    bool optionsEnded = false;
    for (; parser.index < argc; ++parser.index) {
        std::string_view argument = argv[parser.index];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            if (!parser.option(argument, &action)) return CommandLineAction::error;
        } else if (!result->hasCatalog) {
            // Only the first argument names the catalog; further ones are ignored.
            result->catalog = std::string(argument);
            result->hasCatalog = true;
        }
    }
    return action;
}

std::string helpText() {
    return std::string(usageLine) +
           "\n\n"
           "Nelox catalogues disks and directories in one browsable catalog file.\n\n"
           "  CATALOG            the catalog file offered at start-up (default CATALOG.CAT)\n"
           "  --drive X=PATH     drive letter X stands for the directory or block device PATH\n"
           "                     (repeatable)\n"
           "  --memory BYTES     memory budget for the catalog, with suffix K, M or G\n"
           "                     (default: a quarter of the machine's memory, at least 64M)\n"
           "  --printer DEST     CUPS queue, else device or file, that printing goes to\n"
           "                     (default: the queue lp chooses)\n"
           "  --help             this text\n"
           "  --version          the version\n";
}
