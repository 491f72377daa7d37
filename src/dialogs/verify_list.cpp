#include "dialogs/verify_list.h"

#include <algorithm>

#include "base/settings.h"
#include "base/text.h"
#include "base/text_cells.h"
#include "devices/printer.h"
#include "screen/console.h"
#include "screen/display.h"
#include "screen/grid.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"

const HelpText verifyListHelp{"Help: Verify",
                              {
                                  "Each file of the volume read again, set against the catalog:",
                                  "  unchanged  the same size and time (and checksum, where kept)",
                                  "  changed    another size or time      missing  no longer there",
                                  "  new        not in the catalog",
                                  "  DAMAGED    the same size and time, another checksum: bit rot or",
                                  "             tampering",
                                  "  Up Down PgUp PgDn Home End  scroll     P  print the list",
                                  "  Esc        back to the Update screen",
                                  "The catalog is not changed; Enter on the Update screen reads the",
                                  "volume into it.",
                              }};

namespace {

constexpr int firstRow = 4, lastRow = 22;
constexpr int pageRows = lastRow - firstRow + 1;

std::string entryLine(const VerifiedEntry& e) { return "  " + padRight(verifyStatusName(e.status), 10) + " " + e.path; }

bool flagged(const VerifiedEntry& e) { return e.status == VerifyStatus::missing || e.status == VerifyStatus::damaged; }

void drawList(const std::string& title, const std::vector<VerifiedEntry>& entries, int top) {
    writeAt(1, 1, windowColors(), padToCells(" " + title, 80));
    writeAt(2, 1, screenColors(), std::string(80, ' '));
    showMemFree();
    writeAt(3, 1, colorPair(screenBackground, menuHighlights), padRight("  Status     Path", 80));
    for (int k = 0; k < pageRows; ++k) {
        size_t index = size_t(top + k);
        std::string line = index < entries.size() ? entryLine(entries[index]) : std::string();
        if (entries.empty() && k == 0) line = "  No files on this volume.";
        int attr = index < entries.size() && flagged(entries[index]) ? colorPair(screenBackground, menuHighlights)
                                                                     : screenColors();
        writeAt(firstRow + k, 1, attr, padToCells(line, 80));
    }
    menuRows("  Print the list   Up Down PgUp PgDn Home End scroll", "", 65, "<ESC> to exit");
}

int scrolled(int top, int scan, int count) {
    int last = std::max(0, count - pageRows);
    switch (scan) {
        case scanUp:
            return std::max(0, top - 1);
        case scanDown:
            return std::min(last, top + 1);
        case scanPgUp:
            return std::max(0, top - pageRows);
        case scanPgDn:
            return std::min(last, top + pageRows);
        case scanHome:
            return 0;
        case scanEnd:
            return last;
        default:
            return top;
    }
}

void printList(const std::string& title, const std::vector<VerifiedEntry>& entries) {
    menuRows("", "", 0, "");
    menuLine(30, 23, "...printing...");
    showGrid();
    PrintJob job;
    if (startPrintJob(job, "Nelox verify")) {
        writePrintJob(job, title + "\r\n\r\n");
        for (const VerifiedEntry& e : entries) writePrintJob(job, entryLine(e) + "\r\n");
        writePrintJob(job, "\f");
    }
    if (endPrintJob(job))
        acknowledgeMessage(" " + std::to_string(entries.size()) + " FILES PRINTED ");
    else
        acknowledgeMessage(" THE LIST WAS NOT PRINTED " + textLeft(printProblem(), 40));
}

}  // namespace

void showVerifyList(const std::string& volumeName, const std::vector<VerifiedEntry>& entries) {
    HelpScope help(verifyListHelp);
    GridSnapshot under = snapshotGrid();
    std::string title = "Verify " + volumeName + ": " + verifySummary(entries);
    int top = 0;
    for (;;) {
        drawList(title, entries, top);
        int key = upperKey(readKey());
        if (isExtendedKey(key)) top = scrolled(top, scanCodeOf(key), int(entries.size()));
        if (key == 'P') printList(title, entries);
        if (key == keyEsc) break;
    }
    restoreGrid(under);
}
