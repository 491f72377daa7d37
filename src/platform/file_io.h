// The file layer. Every file operation of the program goes through it, so
// that errors a user can act on (no medium, device gone, I/O error, a
// read-only medium) reach the critical-error box, and so that tests can make
// any operation fail. Ordinary failures are returned, never shown.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class DeviceAnswer { ignore, retry, abort, fail };

struct DeviceError {
    int err = 0;           // errno of the failed operation
    bool printer = false;  // the failing device is the printer
    bool writing = false;
    std::string path;        // what was being read or written
    char drive = 0;          // drive letter A-Z of the volume, 0 when not known
    bool directory = false;  // a directory (not a file) was being read
    // Ignore cannot stand in for this call (it opens a descriptor, or puts a
    // saved file in place): the answer fails it instead.
    bool noIgnore = false;
    std::string inside = {};  // the file inside path (an image, the medium) being read, if one is
};

// Answers device errors; set by the critical-error box. Without one, every
// device error fails.
using DeviceErrorHandler = DeviceAnswer (*)(const DeviceError&);
extern DeviceErrorHandler deviceErrorHandler;
// Thrown by a file call when the user answers Abort in the box: the program
// is to end with this status. Nothing below the program's top level catches
// it for good (runGuarded ends the program in order); code that holds
// resources across a file call lets it pass after freeing them.
struct ProgramAborted {
    int status = 255;
};
// No device-error handler and no failure to come.
void resetFileLayer();

// Errors that go to the box rather than failing quietly.
bool isDeviceError(int err);
// The same for an operation in this context: a printer out of paper
// (ENOSPC) or one that stopped taking data (ETIMEDOUT) is one too, and so is
// a file written past the size limit (EFBIG).
bool isDeviceError(const DeviceError& context, int err);

// Test hook: the next file operation fails with err (once).
void failNextFileOperation(int err);
// Test hook: the n-th file operation from now (1 = the next) fails with err.
void failFileOperationAfter(int n, int err);
// Test hook: the nth operation from now (1 = the next) on a path (or a file
// inside an image) containing pathPart fails with err, once; an empty
// pathPart clears it.
void failNextOperationOn(std::string_view pathPart, int err, int nth = 1);

// True while one of the hooks above is armed (work that must meet it in
// order stays on the main thread).
bool fileFailurePending();

// Runs op (a system call returning -1 with errno on failure) until it
// succeeds or the user's answer ends the retries. Ignore returns 0 as if it
// had succeeded (a call marked noIgnore fails instead: 0 as a descriptor
// would be standard input); Fail returns -1 with errno kept; Abort throws
// ProgramAborted. Every file call of this layer may throw it, and nothing else.
// Test failures from the hooks above are applied here.
template <class Op>
auto deviceCall(const DeviceError& context, Op op) -> decltype(op());
// The non-template core of deviceCall: takes a failed errno, says whether to retry
// (true) or gives the final result in *result; throws ProgramAborted.
bool answerFailure(DeviceError context, int err, long* result);
bool takeInjectedFailure(int* err);
bool takeInjectedFailure(const DeviceError& context, int* err);

template <class Op>
auto deviceCall(const DeviceError& context, Op op) -> decltype(op()) {
    for (;;) {
        int injected;
        decltype(op()) r;
        int err;
        if (takeInjectedFailure(context, &injected)) {
            r = -1;
            err = injected;
        } else {
            r = op();
            err = errno;
        }
        if (r >= 0) return r;
        long result;
        if (!answerFailure(context, err, &result)) {
            errno = err;
            return decltype(op())(result);
        }
    }
}

// A file read through a buffer, byte by byte or line by line.
struct InputFile {
    int fd = -1;
    std::string path;
    std::vector<char> buffer;
    size_t pos = 0, len = 0;
    bool atEnd = false;
    int error = 0;  // errno of a failed read, 0 if none
};

// Opens for reading; false (with errno) when it cannot be opened.
bool openInput(InputFile& file, const std::string& path, size_t bufferBytes = size_t(1) << 16);
// Next byte, or -1 at the end of the file or after a read error.
int getByte(InputFile& file);
int peekByte(InputFile& file);
// Reads bytes up to the next LF (dropping every CR before it: a text-mode
// copy may have doubled them); false at the end of the file with nothing
// read. Lines longer than maxBytes are cut, the rest of the line skipped.
bool readLine(InputFile& file, std::string& line, size_t maxBytes = SIZE_MAX);
// Drops the CRs at the end of a line read without its LF.
void dropLineEndCrs(std::string& line);
// The reader drops every CR before a line end, so a text that ends in CRs
// (a name cut at a CR, say) has them written as "?" from `from` on.
void markLineEndCrs(std::string& line, size_t from);
void closeInput(InputFile& file);

// A file written through a buffer. An atomic file is written under a
// temporary name in the same directory and renamed over the old one when it
// is closed, so a failed save never destroys the file it replaces; the new
// file keeps the old one's mode, owner and group where permitted.
struct OutputFile {
    int fd = -1;
    std::string path;       // the name the caller gave
    std::string finalPath;  // where the file lands (a link's target)
    std::string tempPath;   // empty when not atomic
    std::string buffer;
    bool printer = false;
    // The old file has other names (hard links): the new text is copied over
    // it in place rather than renamed, so that it stays one file.
    bool inPlace = false;
    int error = 0;  // errno of the first failure, 0 if none
};

// Creates the file (replacing one of that name); false with errno on failure.
// An atomic file never replaces what is not a regular file (a FIFO, a
// device, a directory) nor a loop of symbolic links: EINVAL, EISDIR, ELOOP.
bool createOutput(OutputFile& file, const std::string& path, bool atomic);
// Opens a device or file for appending output (the printer).
bool openPrinterOutput(OutputFile& file, const std::string& path);
// Adds bytes; a failure is remembered in file.error and later writes do nothing.
void writeOutput(OutputFile& file, std::string_view bytes);
// Flushes, syncs and (atomic) renames; false when anything failed, in which
// case an atomic file leaves the old file as it was.
bool closeOutput(OutputFile& file);
// Drops an atomic file without touching the old one.
void abandonOutput(OutputFile& file);

// What a name leads to, through symbolic links.
enum class FileKind { none, regular, directory, fifo, socket, device, linkLoop };
FileKind fileKind(const std::string& path);
// Why a file of that kind cannot be read whole and replaced by a save, as a
// catalog or settings file is ("a named pipe (FIFO)", ...); empty for a
// regular file and for none (a save creates it).
std::string notAFileReason(FileKind kind);

bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);
// A name typed where DOS would upper-case it: kept as typed when a file (or
// a symbolic link, even one that leads nowhere) of that spelling exists, else with its last component upper-cased (a-z
// only). Directories on Linux have case, so a path through them is left alone.
std::string dosCaseName(const std::string& typed);

// Opens path, an image file or a block device, for reading: its descriptor
// with its length in bytes, or -1 (errno set: EMEDIUMTYPE for anything
// else, EISDIR for a directory). Device errors first pass the box.
int openImageFile(const std::string& path, uint64_t& bytes);
