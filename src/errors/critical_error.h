// The critical-error box for disk and device errors, and the start-up step
// that installs it with the exit handling.
#pragma once
#include <string>

#include "platform/file_io.h"

// Hides the cursor, makes the box the file layer's device error handler and
// installs the exit handling (signals, fatal errors). Runs once at start-up.
void installErrorHandlers();

// What the extended error information says about a failure: the DOS error
// code with the nearest text, its class and the suggested action.
struct ExtendedError {
    int code = 0;
    int errorClass = 0;
    int action = 0;
};
ExtendedError extendedErrorFor(const DeviceError& error);

// The three texts of the box: the error, class and locus, suggested action.
struct CriticalErrorLines {
    std::string error, where, action;
};
CriticalErrorLines criticalErrorLines(const DeviceError& error);

// Shows the box over the current screen, waits for I, R, A or F and puts the
// screen back. Without memory for the screen save it answers Fail at once.
DeviceAnswer criticalErrorBox(const DeviceError& error);

// Puts back the device error handler found at start-up; the last step of
// every end of the program.
void removeErrorHandlers();
// No box open and no handlers installed (the hooks they set are the file
// layer's to reset).
void resetCriticalErrors();
