// The texts the error box and the fatal-error screen are built from.
#pragma once
#include <string>
#include <string_view>

// DOS extended error codes the box uses for Linux errors.
enum DosErrorCode : int {
    dosWriteProtected = 19,
    dosDriveNotReady = 21,
    dosWriteError = 29,
    dosReadError = 30,
    dosGeneralFailure = 31,
    dosUndefinedError = 89,
};

// The 40-character text of a DOS error code, blanks included; every code
// from 89 up (and below 0) gives entry 89.
std::string_view dosErrorText(int code);
// Error class (1-13) and suggested action (1-7); other values give "".
std::string_view errorClassText(int errorClass);
std::string_view suggestedActionText(int action);
// The disk area of a disk error (0-2); 3 and anything else give "".
std::string_view areaText(int area);

// The text of a fatal error code; "Unknown Error # " for codes not known.
std::string_view fatalErrorText(int code);
