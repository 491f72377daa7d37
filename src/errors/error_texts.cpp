#include "errors/error_texts.h"

#include <array>

namespace {
// Each entry is exactly 40 characters: the box centres them by length, so
// the blanks are part of the text.
constexpr std::array<std::string_view, 90> dosErrorTexts = {
    "             No error occured           ",  // 0
    "          Invalid function number       ",  // 1
    "              File not found            ",  // 2
    "              Path not found            ",  // 3
    "            No handle available         ",  // 4
    "              Access denied             ",  // 5
    "             Invalid handle             ",  // 6
    "     Memory control blocks destroyed    ",  // 7
    "           Insufficient memory          ",  // 8
    "      Invalid memory block address      ",  // 9
    "       Invalid SET command string       ",  // 10
    "             Invalid format             ",  // 11
    "          Invalid access code           ",  // 12
    "              Invalid data              ",  // 13
    "                Reserved                ",  // 14
    "       Invalid drive specification      ",  // 15
    "   Attempt to remove current directory  ",  // 16
    "             Not same device            ",  // 17
    "        No more files to be found       ",  // 18
    "          Disk write protected          ",  // 19
    "            Unknown unit ID             ",  // 20
    "          Disk drive not ready          ",  // 21
    "          Command not defined           ",  // 22
    "            Disk data error             ",  // 23
    "      Bad request structure length      ",  // 24
    "             Disk seek error            ",  // 25
    "         Unknown disk media type        ",  // 26
    "          Disk sector not found         ",  // 27
    "          Printer out of paper          ",  // 28
    "      Write error - Printer Error?      ",  // 29
    "               Read error               ",  // 30
    "            General failure             ",  // 31
    "         File sharing violation         ",  // 32
    "         File locking violation         ",  // 33
    "          Improper disk change          ",  // 34
    "             No FCB available           ",  // 35
    "         Sharing buffer overflow        ",  // 36
    "                Reserved                ",  // 37
    "                Reserved                ",  // 38
    "                Reserved                ",  // 39
    "                Reserved                ",  // 40
    "                Reserved                ",  // 41
    "                Reserved                ",  // 42
    "                Reserved                ",  // 43
    "                Reserved                ",  // 44
    "                Reserved                ",  // 45
    "                Reserved                ",  // 46
    "                Reserved                ",  // 47
    "                Reserved                ",  // 48
    "                Reserved                ",  // 49
    "      Network request not supported     ",  // 50
    "      Remote computer not listening     ",  // 51
    "        Duplicate name on network       ",  // 52
    "         Network name not found         ",  // 53
    "             Network busy               ",  // 54
    "      Network device no longer exists   ",  // 55
    "      NetBIOS command limit exceeded    ",  // 56
    "      Network adapter hardware error    ",  // 57
    "      Incorrect response from network   ",  // 58
    "        Unexpected network error        ",  // 59
    "      Incompatible remote adapter       ",  // 60
    "            Print queue full            ",  // 61
    "      Not enough space for print file   ",  // 62
    "         Print file was deleted         ",  // 63
    "        Network name was deleted        ",  // 64
    "             Access denied              ",  // 65
    "       Network device type incorrect    ",  // 66
    "          Network name not found        ",  // 67
    "        Network name limit exceeded     ",  // 68
    "      NetBIOS session limit exceeded    ",  // 69
    "           Temporarily paused           ",  // 70
    "       Network request not accepted     ",  // 71
    "  Print or disk re-direction is paused  ",  // 72
    "                Reserved                ",  // 73
    "                Reserved                ",  // 74
    "                Reserved                ",  // 75
    "                Reserved                ",  // 76
    "                Reserved                ",  // 77
    "                Reserved                ",  // 78
    "                Reserved                ",  // 79
    "           File already exists          ",  // 80
    "                Reserved                ",  // 81
    "              Cannot make               ",  // 82
    "     Critical-error interrupt failure   ",  // 83
    "          Too many redirections         ",  // 84
    "          Duplicate redirection         ",  // 85
    "           Duplicate password           ",  // 86
    "            Invalid parameter           ",  // 87
    "            Network data fault          ",  // 88
    "             Undefined Error            ",  // 89
};

constexpr std::array<std::string_view, 14> classTexts = {
    "",
    "Out of Resource",
    "Temporary situation",
    "Authorization Violation",
    "Internal Software Error",
    "Hardware Error",
    "System Error",
    "Program Error",
    "Not found",
    "Bad Format",
    "Locked",
    "Media Error",
    "Exists",
    "Unknown Error",
};

constexpr std::array<std::string_view, 8> actionTexts = {
    "", "Retry", "Delay Retry", "User Action", "Abort", "Immediate Exit", "Ignore", "Retry",
};

constexpr std::array<std::string_view, 3> areaTexts = {
    " dos communications area ",
    " disk directory area ",
    " files area ",
};

struct FatalText {
    int code;
    std::string_view text;
};

constexpr FatalText fatalTexts[] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "Access denied"},
    {6, "Invalid file handle"},
    {12, "Invalid file access code"},
    {15, "Invalid drive"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {100, "Disk read error"},
    {101, "Disk write error - Disk Full ?"},
    {102, "File not assigned"},
    {103, "File not opened"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "Unkown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow"},
    {203, "Heap overflow"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
};
}  // namespace

std::string_view dosErrorText(int code) {
    if (code < 0 || code >= int(dosErrorTexts.size())) code = dosUndefinedError;
    return dosErrorTexts[size_t(code)];
}

std::string_view errorClassText(int errorClass) {
    if (errorClass < 0 || errorClass >= int(classTexts.size())) return "";
    return classTexts[size_t(errorClass)];
}

std::string_view suggestedActionText(int action) {
    if (action < 0 || action >= int(actionTexts.size())) return "";
    return actionTexts[size_t(action)];
}

std::string_view areaText(int area) {
    if (area < 0 || area >= int(areaTexts.size())) return "";
    return areaTexts[size_t(area)];
}

std::string_view fatalErrorText(int code) {
    for (const FatalText& entry : fatalTexts)
        if (entry.code == code) return entry.text;
    return "Unknown Error # ";
}
