// Every end of the program goes through here, so the terminal is always
// restored: the normal end, an Abort in the critical-error box, a fatal
// error and the signals that end the program from outside.
#pragma once
#include <csignal>
#include <functional>

// Ends the program with this exit status after restoring the cursor, the
// colours and the terminal.
[[noreturn]] void endProgram(int status);
// The end after Abort in the critical-error box: the rescue copy first.
[[noreturn]] void abortProgram(int status);

// Ends the program after an unrecoverable internal error: shows the
// "Fatal  Error" box, waits for a key and exits with the code.
[[noreturn]] void fatalError(int code);
// Writes the rescue copy of a changed catalog, with device errors failing
// quietly; the end then says on standard error where it went, or that it
// could not be written (and then does not end with status 0).
void writeRescueCopyBeforeTheEnd();
// The box of fatalError on its own: shown over the screen, one key taken,
// the screen put back (when there was memory to save it).
void showFatalErrorBox(int code);

// The fatal error code for the exception being handled (call it inside a
// catch block): 203 for std::bad_alloc, 201 for range errors, ...
int fatalCodeForCurrentException();

// Runs the program's body: Abort in the critical-error box (ProgramAborted)
// ends it through abortProgram, any other exception that escapes becomes the
// fatal error it stands for. The program entry calls it.
int runGuarded(int (*body)(int, char**), int argc, char** argv);
int runGuarded(const std::function<int()>& body);
// Nothing to say at the end and no changes lost.
void resetExitHandler();
