// Child processes that take over the terminal: started directly (never
// through a shell, so nothing in an argument or a path is interpreted) and
// waited for.
#pragma once
#include <string>
#include <vector>

// The user's command interpreter: $SHELL, else /bin/sh.
std::string userShell();

// Runs program with args (args[0] is the program's name for itself) and
// waits until it ends. The terminal must already be handed over. Returns 0,
// or the DOS error code of a start that failed: 2 when the program cannot
// be run, 8 when the system has no room for it. The exit code is not looked at.
int runChildAndWait(const std::string& program, const std::vector<std::string>& args);
