#include "screen/work_display.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/progress_text.h"
#include "base/text.h"
#include "base/work_observer.h"
#include "screen/console.h"
#include "screen/display.h"
#include "screen/keyboard.h"

namespace {

void showLocation(std::string_view location, int percent) {
    moveCursor(24, 15);
    if (percent < 0)
        writeText(padRight(location, 43));
    else
        writeText(padRight(location, 38) + padLeft(std::to_string(percent) + "%", 5));
}

void showDirectory(std::string_view path) { showLocation(path, -1); }

// Cut to the room left in the box, like the directory path above it.
void showVolumeName(std::string_view name) {
    moveCursor(24, 16);
    writeText(name == ":" ? std::string("<no volume label>") : textLeft(name, std::min(textLength(name) - 1, 43)));
}

// Below the Volume line of the Update box; the box's text ends at column 66.
constexpr int progressRow = 18, questionRow = 17, lineColumn = 13, lineRoom = 54;

void showProgress(const WorkProgress& progress) {
    moveCursor(lineColumn, progressRow);
    writeText(padRight("Read     : " + progressText(progress), lineRoom));
    moveCursor(lineColumn, progressRow + 1);
    std::string left = timeLeftText(progress);
    writeText(padRight(left.empty() ? "" : "Estimate : " + left, lineRoom));
}

// Esc asks first: a slip of the finger must not throw away a long reading.
bool stopChosenSince(int mark) {
    if (!takeEscTypedSince(mark)) return false;
    std::vector<int> typedBefore = setTypedKeysAside(mark);
    moveCursor(lineColumn, questionRow);
    writeText(padRight("Stop reading and drop this volume? (Y/N)", lineRoom));
    bool stop = readAnswer("YN\x1B") == 'Y';
    putTypedKeysBack(typedBefore);
    moveCursor(lineColumn, questionRow);
    writeText(std::string(size_t(lineRoom), ' '));
    showGrid();
    return stop;
}

const WorkObserver screenWork = {showMemFree,   showDirectory,  showLocation,    showVolumeName,
                                 showGridIfDue, queuedKeyCount, stopChosenSince, showProgress};

}  // namespace

void showWorkOnScreen() { setWorkObserver(&screenWork); }
