// Every end of the program goes through here, so the terminal is always
// restored.
#pragma once

// Ends the program with this exit status after restoring the terminal.
[[noreturn]] void endProgram(int status);
