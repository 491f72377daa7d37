// Output to a reader that may stop reading: a printer device, a FIFO, the
// spooler's pipe. Nothing here blocks for good: a reader that accepts
// nothing within printerTimeoutMs is not ready, and while the program waits
// for it, Esc aborts the print and a pending signal ends the program.
#pragma once
#include <sys/types.h>
#include <string>

// How long a printer may take to accept data; tests shorten it.
extern int printerTimeoutMs;

// Opens path for appending, without blocking: a FIFO that nobody reads yet
// is waited for. The descriptor is non-blocking. -1 with errno: ENXIO when
// no reader came, ECANCELED after Esc, or the open's own error.
int openPrinterDevice(const std::string& path);
// Writes what the reader accepts before it stalls for the timeout: the
// count, or -1 with errno: ETIMEDOUT (not ready), ECANCELED (Esc), or the
// write's own error. fd must be non-blocking.
ssize_t writeToPrinter(int fd, const char* data, size_t size);
// Writes all of it the same way; false with errno.
bool writeAllToPrinter(int fd, const char* data, size_t size);
// Between two slices of a wait for the printer: the screen shown, a
// pending signal acted on (it ends the program), Esc looked for. false
// after Esc.
bool printerWaitGoesOn();
