// The messages between the program and an archive worker, over one stream
// socket. Every message is a frame:
//
//   type     1 byte, one of the letters below
//   length   4 bytes, little-endian: the bytes of the payload that follow
//   payload  as the type says; numbers are little-endian
//
// Program to worker:
//   'F' a file to list: u64 length, u8 formats (0 members, 1 disc image,
//       2 file system, 3 partition table),
//       u8 fd (1: the file's descriptor travels with this frame as
//       SCM_RIGHTS; 0: the worker asks for bytes with 'R'), u8 seam (test
//       builds only; 0 otherwise), u64 the unpacking allowance (see
//       unpackAllowance), u8 the members' checksums (HashMode: 0 off,
//       1 sample, 2 full), u64 base: where in the descriptor's file the
//       bytes begin (a partition)
//   'T' a file's media details: u64 offset, u64 length (the file is those
//       bytes of the descriptor: a file inside an image), u32 name length,
//       the file's name (its ending helps a library guess); the descriptor
//       always travels with this frame
//   'D' the bytes a read request asked for (fewer at the end, none past it)
//   'X' that read failed (empty payload)
// Worker to program:
//   'M' a member: u8 flags (1 directory, 2 has a date, 4 owner may write),
//       u64 size, i64 modified (seconds since 1970), u64 data offset,
//       u32 path length, the path, u32 hard link length, the link, u8 its
//       checksum's kind (HashMode), 16 bytes of it unless off, u32 length
//       and the text of why it has none (at most memberFailureBytes)
//   'P' progress: u64 bytes of the file read so far
//   'R' a read request: u64 offset, u32 count (at most workerBlockBytes)
//   'E' the end of the file: u8 step (0 end, 1 damaged, 2 encrypted,
//       3 the medium failed)
//   'I' the answer to 'T': u8 kind (MediaKind), the MIME type and the
//       refusal as texts (u32 length, the bytes), u8 count, then count
//       pairs of texts, a detail's key and its value
//   'V', 'N', 'Q', 'W' what a file system listing finds
//       (file_system_frames.h)
//
// The program reads what a worker sends as it reads any outside input: a
// frame of an unknown type, a payload longer than its type allows or that
// does not parse exactly, or a number out of range is a fault, and the
// worker that sent it is ended.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/archive_stream.h"
#include "platform/media_details.h"

constexpr size_t workerBlockBytes = 64 * 1024;
constexpr size_t workerFrameHeader = 5;
// Longest name or link a member may carry.
constexpr size_t workerPathBytes = 32 * 1024;
// Longest reason a member's checksum is missing.
constexpr size_t memberFailureBytes = 256;

// A payload's fields: little-endian numbers of 1 to 8 bytes, and texts
// after a 4-byte length.
void putNumber(std::string& out, uint64_t value, int bytes);
// At most most bytes of text are written.
void putText(std::string& out, const std::string& text, size_t most);

// Reads a payload front to back; a read past its end, or a text longer than
// allowed, marks it short.
struct PayloadReader {
    const std::string& bytes;
    size_t at = 0;
    bool shortOf = false;

    uint64_t number(int width);
    std::string text(size_t most = workerPathBytes);
    bool whole() const { return !shortOf && at == bytes.size(); }
};

// The faults a test build's worker can be asked to show.
enum class WorkerSeam : uint8_t { none, killedMidFile, garbage, sleeps, allocates, probe };

struct WorkerRequest {
    uint64_t length = 0;
    ArchiveFormats formats = ArchiveFormats::members;
    bool withFd = false;
    WorkerSeam seam = WorkerSeam::none;
    uint64_t unpackAllowance = 0;
    HashMode hashMode = HashMode::off;  // 'F': the members' checksums
    bool media = false;                 // 'T': details of the file, not its members
    uint64_t offset = 0;                // 'T': where the file begins in the descriptor
    std::string name{};                 // 'T'
    uint64_t base = 0;                  // 'F': where the bytes begin in the descriptor's file
};

struct WorkerMessage {
    char type = 0;
    ArchiveMember member;                 // 'M'
    uint64_t number = 0;                  // 'P': bytes read; 'R': offset
    uint32_t count = 0;                   // 'R'
    ArchiveStep step = ArchiveStep::end;  // 'E'
    std::string payload;                  // a file system listing's message, parsed by its reader
};

std::string frameOf(char type, const std::string& payload);
std::string requestFrame(const WorkerRequest& request);
std::string memberFrame(const ArchiveMember& member);
std::string progressFrame(uint64_t bytesRead);
std::string readRequestFrame(uint64_t offset, uint32_t count);
std::string endFrame(ArchiveStep step);

std::string mediaRequestFrame(uint64_t offset, uint64_t length, const std::string& name);
std::string mediaFrame(const MediaDetails& details);
// The payload of an 'I' frame; false (why says what was wrong) when it is
// not exactly one, or names a detail that is not known.
bool parseMediaFrame(const std::string& payload, MediaDetails& details, std::string& why);
// The longest 'I' payload.
constexpr size_t mediaFrameBytes = 1 + 4 + 2 * (4 + mediaTextBytes) * (1 + mediaMostFields);

enum class FrameResult { more, message, fault };

// Takes the first whole frame from the front of pending into message and
// moves pending past it: message when one was taken, more when pending
// holds only part of one, fault when what it holds cannot be a worker's
// message (why then says what was wrong).
FrameResult takeWorkerMessage(std::string_view& pending, WorkerMessage& message, std::string& why);
// The same for the worker: the request frame ('F'); data frames are read by
// the worker with takeFrame.
FrameResult takeRequest(std::string_view& pending, WorkerRequest& request);
// Any frame of at most maxPayload bytes: its type and payload.
FrameResult takeFrame(std::string_view& pending, size_t maxPayload, char& type, std::string& payload);
