// The printer. With --printer DEST naming a print queue, or without it, each
// print becomes one job for the system's spooler, handed to it when the print
// ends; any other DEST is a device or file that the text goes to.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"

// The spooler's command, the one that lists its queues and the one that
// tells whether its scheduler runs, all run without a shell; tests point them
// elsewhere. The job's title and queue are added to the spooler's arguments
// as -t TITLE and -d QUEUE.
extern std::vector<std::string> spoolerCommand;
extern std::vector<std::string> queueListCommand;
extern std::vector<std::string> schedulerStatusCommand;

// The --printer destination, set by start-up; empty: the spooler's own
// choice (LPDEST, PRINTER, the default queue).
void setPrinterDestination(std::string destination);
// Back to the system's spooler and its own choice of queue, nothing refused.
void resetPrinter();

struct PrintJob {
    int device = -1;      // a destination that is no queue
    std::string pending;  // bytes for it not yet written
    std::string text;     // collected for the spooler
    std::string title;    // the job's name in the queue
    std::string queue;    // empty: the spooler chooses
    bool toDevice = false;
    bool open = false;
    bool lost = false;     // output failed or Esc aborted: the rest is dropped
    bool escaped = false;  // Esc was typed while the printer waited
};

// Starts a print titled title. false when the destination cannot be opened;
// the output of this print is then lost (the critical-error box has had its
// say). A printer that accepts nothing for a few seconds is not ready (the
// box, with Retry); Esc typed while it waits aborts the print and is left
// for the print loop to see.
bool startPrintJob(PrintJob& job, std::string title);
void writePrintJob(PrintJob& job, std::string_view bytes);
// Ends the print: closes the destination or hands the job to the spooler.
// false when output was lost.
bool endPrintJob(PrintJob& job);

// What the spooler said when it last refused a job, on one line; empty once
// a job went through.
const std::string& printProblem();
