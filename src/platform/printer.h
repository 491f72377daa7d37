// The printer. With --printer DEST the text goes to that device or file;
// otherwise each print becomes one job for the system's spooler, handed to
// it when the print ends.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"

// The spooler's command, run without a shell; tests point it elsewhere.
extern std::vector<std::string> spoolerCommand;

// The --printer destination, set by start-up; empty: the system's spooler.
void setPrinterDestination(std::string destination);
// The system's spooler, as lp -s.
void resetPrinter();

struct PrintJob {
    OutputFile device;    // the --printer destination
    std::string text;     // collected for the spooler
    bool toDevice = false;
    bool open = false;
};

// Starts a print. false when the destination cannot be opened; the output
// of this print is then lost (the critical-error box has had its say).
bool startPrintJob(PrintJob& job);
void writePrintJob(PrintJob& job, std::string_view bytes);
// Ends the print: closes the destination or hands the job to the spooler.
// false when output was lost.
bool endPrintJob(PrintJob& job);
