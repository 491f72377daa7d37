#include "errors/critical_error.h"

#include <cerrno>
#include <filesystem>

#include "base/text.h"
#include "errors/error_screen.h"
#include "errors/error_texts.h"
#include "errors/exit_handler.h"
#include "errors/signals.h"
#include "platform/drives.h"
#include "screen/display.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"

namespace {
constexpr int boxTop = 15, boxBottom = 20, boxLeft = 15, boxRight = 65;
constexpr int white = 15, black = 0;
// Line 2 stays inside the frame, whatever the class and the name.
constexpr int widestLine = boxRight - boxLeft - 3;

enum ErrorClass : int {
    classOutOfResource = 1,
    classTemporary = 2,
    classHardware = 5,
    classUnknown = 13,
    classMedia = 11,
};
enum Action : int {
    actionRetry = 1,
    actionUser = 3,
    actionAbort = 4,
};
enum Area : int {
    areaDirectory = 1,
    areaFiles = 2,
};

bool boxOpen = false;

bool isUnder(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

// The drive whose directory holds the path, or whose device it is.
char driveOfPath(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target = fs::absolute(path, ec).lexically_normal();
    if (ec) return 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        DriveTarget drive = resolveDrive(letter);
        if (!drive.device.empty() && drive.device == path) return letter;
        if (drive.directory.empty()) continue;
        if (isUnder(target, fs::absolute(drive.directory, ec).lexically_normal())) return letter;
        fs::path real = fs::canonical(drive.directory, ec);
        if (!ec && isUnder(target, real)) return letter;
    }
    return 0;
}

char driveOf(const DeviceError& error) {
    if (error.drive) return error.drive;
    return error.path.empty() ? 0 : driveOfPath(error.path);
}

std::string lastComponent(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path;
    size_t slash = path.rfind('/', end);
    return path.substr(slash == std::string::npos ? 0 : slash + 1,
                       end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

// A name from the disk as the grid can show it in one cell a character.
std::string shownName(const std::string& raw) {
    std::u32string points = toCodePoints(decodeFileName(raw));
    for (char32_t& ch : points) ch = displayableChar(ch);
    return toUtf8(points);
}

// A device name as a device header holds it: 8 characters, blank-filled.
std::string deviceName(const std::string& path) {
    std::string name = upperCase(shownName(lastComponent(path)));
    if (name.empty()) name = "LPT1";
    return padRight(name, 8);
}

std::string locusOf(const DeviceError& error, int classLength) {
    if (error.printer) return "character device " + deviceName(error.path);
    int area = error.directory ? areaDirectory : areaFiles;
    if (char letter = driveOf(error)) return std::string(" drive ") + letter + ":" + std::string(areaText(area));
    // A file that lies on no drive: name it instead.
    std::string prefix = error.directory ? " directory " : " file ";
    int room = widestLine - classLength - textLength(prefix);
    return prefix + textLeft(shownName(lastComponent(error.path)), room > 1 ? room : 1);
}

int answerKey() {
    HelpScope noHelp(HelpScope::Off{});  // F1 is no answer and opens nothing over the box
    for (;;) {
        // An extended key is no answer, though its scan code may be a letter.
        int key = readCommandKey();
        if (key == 'I' || key == 'R' || key == 'A' || key == 'F') return key;
    }
}

int centredColumn(std::string_view text) { return (80 - textLength(text)) / 2; }

void putCentred(std::string_view text, int row) { putText(text, centredColumn(text), row, white, black); }
}  // namespace

ExtendedError extendedErrorFor(const DeviceError& error) {
    switch (error.err) {
        case ENOMEDIUM:
            return {dosDriveNotReady, classTemporary, actionUser};
        case ETIMEDOUT:
        case ENXIO:
        case ENODEV:
            return {dosDriveNotReady, error.printer ? classTemporary : classHardware, actionUser};
        case EROFS:
            return {dosWriteProtected, classMedia, actionUser};
        case EIO:
            if (error.printer) return {dosWriteError, classHardware, actionUser};
            return {error.writing ? dosWriteError : dosReadError, classMedia, actionRetry};
        case ENOSPC:
            if (error.printer) return {28, classTemporary, actionUser};
            break;
        case EFBIG:
            return {dosWriteError, classOutOfResource, actionUser};
        default:
            break;
    }
    return {dosGeneralFailure, classUnknown, actionAbort};
}

CriticalErrorLines criticalErrorLines(const DeviceError& error) {
    ExtendedError extended = extendedErrorFor(error);
    std::string_view errorClass = errorClassText(extended.errorClass);
    CriticalErrorLines lines;
    lines.error = std::string(dosErrorText(extended.code));
    lines.where = std::string(errorClass) + locusOf(error, textLength(errorClass));
    lines.action = "Suggested Action: " + std::string(suggestedActionText(extended.action));
    return lines;
}

DeviceAnswer criticalErrorBox(const DeviceError& error) {
    // An error met while the box is up is not asked about.
    if (boxOpen) return DeviceAnswer::fail;
    CriticalErrorLines lines = criticalErrorLines(error);
    // The whole screen is saved first; without memory for it there is no box.
    ScreenRegion* saved = saveScreenRegion(1, 1, screenCols, screenRows);
    if (!saved) return DeviceAnswer::fail;
    struct OpenBox {
        ScreenRegion*& saved;
        OpenBox(ScreenRegion*& region) : saved(region) { boxOpen = true; }
        ~OpenBox() {
            closeErrorBox(saved);
            boxOpen = false;
        }
    } open(saved);
    fillBox(boxTop, boxBottom, boxLeft, boxRight, white, black);
    frameBox(boxTop, boxBottom, boxLeft, boxRight, white, black);
    putText("Critical Error", 34, boxTop, white, black);
    putCentred(lines.error, 16);
    putCentred(lines.where, 17);
    putCentred(" I)gnore R)etry A)bort F)ail ? ", 18);
    putCentred(lines.action, 19);
    showGrid();
    int key = answerKey();
    closeErrorBox(saved);
    showGrid();
    switch (key) {
        case 'I':
            return DeviceAnswer::ignore;
        case 'R':
            return DeviceAnswer::retry;
        case 'A':
            switchCursor(1);
            return DeviceAnswer::abort;
        default:
            switchCursor(1);
            return DeviceAnswer::fail;
    }
}

namespace {
DeviceErrorHandler handlerBeforeStart = nullptr;
bool handlersInstalled = false;
}  // namespace

void installErrorHandlers() {
    switchCursor(0);
    if (!handlersInstalled) {
        handlersInstalled = true;
        handlerBeforeStart = deviceErrorHandler;
    }
    deviceErrorHandler = criticalErrorBox;
    installSignalHandlers();
}

void resetCriticalErrors() {
    boxOpen = false;
    handlerBeforeStart = nullptr;
    handlersInstalled = false;
}

void removeErrorHandlers() {
    if (!handlersInstalled) return;
    deviceErrorHandler = handlerBeforeStart;
}
