// The command line: nelox [--drive X=PATH]... [--memory BYTES]
// [--printer DEST] [CATALOG], plus --help and --version.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/drives.h"

struct CommandLine {
    std::vector<DriveOption> drives;
    int64_t memory = 0;       // 0: the default budget
    std::string printer;      // empty: the system's spooler
    std::string catalog;      // the one argument, as typed
    bool hasCatalog = false;
};

// What the program was started with; set once by the start-up code.
extern CommandLine commandLine;
void resetCommandLine();

enum class CommandLineAction { run, help, version, error };

// Reads the arguments into *result. On error *error holds a one-line
// message that ends with the usage.
CommandLineAction parseCommandLine(int argc, const char* const* argv, CommandLine* result,
                                   std::string* error);
// The short usage line and the --help text.
extern const char* const usageLine;
std::string helpText();
