#include "platform/layer_reset.h"

#include "platform/archive_stream.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/file_io.h"
#include "platform/printer.h"
#include "platform/terminal.h"

void resetPlatformLayer() {
    resetFileLayer();
    resetDrives();
    resetPrinter();
    resetClock();
    resetArchiveStream();
    resetTerminalState();
}
