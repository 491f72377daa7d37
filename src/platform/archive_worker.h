// The worker side of reading archives apart from the program: the nelox
// binary started again under a name of its own, with one end of a socket
// as descriptor 3. It lists one file after another as the program sends
// them (worker_protocol.h), inside the sandbox of worker_sandbox.h.
#pragma once
#include <functional>
#include <string>

#include "platform/archive_stream.h"

// The name a worker is started under; nothing a user types starts one,
// since the socket must be there too.
constexpr const char* archiveWorkerName = "nelox-archive-worker";
constexpr int archiveWorkerSocket = 3;

// Whether this process was started as a worker.
bool isArchiveWorker(int argc, char** argv);
// The worker's whole life: returns when the program closes its end.
int runArchiveWorker();
// Forgets bytes received and not yet taken, and frames not yet sent.
void resetArchiveWorker();

// Lists the file that read gives (length bytes) as frames handed to send,
// progress and members and last the end. send returns false when the
// reading must stop (Esc, memory); the end frame then says damaged. The
// same code runs in the worker and, for the fuzz targets and the in-process
// benchmark, in the program.
void listArchiveFrames(const ArchiveBytes& read, uint64_t length, ArchiveFormats formats,
                       const std::function<bool(const std::string&)>& send, HashMode hashMode = HashMode::off);
