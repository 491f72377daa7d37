// The program's side of reading archives and disc images: the bytes go to a
// few long-lived worker processes (archive_worker.h) that parse them in a
// sandbox and send the members back. A worker that crashes, runs out of its
// memory or CPU time, falls silent or sends what cannot be read is ended
// (with its whole process group) and waited for, and the next file gets a
// new one; the file that caused it is damaged.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/archive_stream.h"
#include "platform/worker_protocol.h"

// inProcess runs the worker's code in the program, through the same
// messages: for the fuzz targets (a fault in the parser must reach the
// fuzzer) and for measuring what the sandbox costs.
enum class ArchiveReadMode { sandboxed, inProcess };
extern ArchiveReadMode archiveReadMode;
// The executable started as a worker: the program itself unless a test
// names the nelox binary.
extern const char* archiveWorkerProgram;

struct WorkerLimits {
    // CPU time for one file: base plus one second for every bytesPerSecond
    // of it (a big compressed archive must be unpacked to be listed).
    std::chrono::milliseconds cpuBase{10000};
    uint64_t bytesPerSecond = 8 << 20;
    // How long a worker may send nothing while it has a file.
    std::chrono::milliseconds silence{30000};
};
extern WorkerLimits workerLimits;

struct ArchiveJob {
    int fd = -1;        // the open file, handed to the worker; -1: it asks for bytes through read
    ArchiveBytes read;  // always set: the program's own reads (error box included)
    uint64_t length = 0;
    uint64_t base = 0;  // where the bytes begin in fd's file (a partition); read counts from there
    ArchiveFormats formats = ArchiveFormats::members;
    // A file system listing's messages (file_system_frames.h) as they come:
    // false when one does not parse (the worker is then ended) or to stop.
    std::function<bool(char type, const std::string& payload)> onFileSystemFrame;
    // Each member as it comes; false stops the reading (short of memory).
    std::function<bool(const ArchiveMember&)> onMember;
    // Called as the worker reads and while the program waits, with the bytes
    // read so far; false stops the reading at once (Esc).
    std::function<bool(uint64_t bytesRead)> onProgress;
    WorkerSeam seam = WorkerSeam::none;  // test builds' workers only
    HashMode hashMode = HashMode::off;   // the members' checksums, from their unpacked data
};

struct ArchiveOutcome {
    ArchiveStep step = ArchiveStep::end;  // end also when onMember stopped it
    std::string reason;                   // why a damaged file is damaged, when the worker was the cause
};

ArchiveOutcome readArchiveMembers(const ArchiveJob& job);

// Starts one worker (for the media details pool too): the socket to it in
// socket; false when it could not be started.
class ChildProcess;
bool startSandboxedWorker(ChildProcess& process, int& socket);
// Sends bytes, with fd as SCM_RIGHTS along with the first of them when it
// is not -1; false when the worker is gone.
bool sendToWorker(int socket, const std::string& bytes, int fd = -1);

// Ends the idle workers (they end by themselves when the program does).
void endArchiveWorkers();
size_t idleArchiveWorkers();
// Ends the idle workers; the mode, the worker program and the limits back to
// their start values.
void resetArchivePool();
