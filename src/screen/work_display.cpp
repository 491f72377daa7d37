#include "screen/work_display.h"

#include <algorithm>
#include <string>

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

const WorkObserver screenWork = {showMemFree,   showDirectory,  showLocation,     showVolumeName,
                                 showGridIfDue, queuedKeyCount, takeEscTypedSince};

}  // namespace

void showWorkOnScreen() { setWorkObserver(&screenWork); }
