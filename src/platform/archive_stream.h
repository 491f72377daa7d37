// Member headers of archives and disc images, read through libarchive
// without unpacking anything that a format lets us skip. The bytes come from
// the caller's read function, so a medium that fails is answered where every
// other read is (the critical-error box); what libarchive finds wrong inside
// the bytes is damage.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "platform/content_hash.h"

struct archive;

// Up to count bytes at offset: the number read, 0 at the end, -1 when the
// medium failed.
using ArchiveBytes = std::function<ssize_t(uint64_t offset, void* buffer, size_t count)>;

// fileSystem and partitions are read by The Sleuth Kit (file_system_listing.h).
enum class ArchiveFormats { members, discImage, fileSystem, partitions };

struct ArchiveMember {
    std::string rawPath;   // as the archive stores it, "/" between parts
    std::string hardlink;  // a hard link: the raw path of the member it shares data with
    bool isDirectory = false;
    uint64_t size = 0;
    bool hasDate = false;
    int64_t modified = 0;  // seconds since 1970
    bool ownerWritable = true;
    uint64_t dataOffset = 0;  // uncompressed ISO image: where the file's bytes begin
    // Taken from the unpacked data when asked for (memberChecksum): whole,
    // or in sample mode the size and the first sampleBytes of a member
    // longer than twice that; or why there is none.
    ContentHash hash;
    std::string hashFailure;
    // What else the archive records of the member, kept as its facts.
    uint32_t nanos = 0;     // of the modification time
    uint32_t mode = 0;      // st_mode bits with the file type; 0 when none are recorded
    bool hasOwner = false;  // uid and gid are the archive's own (tar, cpio)
    uint32_t uid = 0, gid = 0;
    std::string symlink;  // a symbolic link's target
};

enum class ArchiveStep { member, end, damaged, encrypted, deviceFailed };

// Why a callback stopped libarchive's call.
enum class ArchiveInterruption {
    none,
    aborted,      // ProgramAborted: the user chose Abort
    outOfMemory,  // std::bad_alloc
    unexpected,   // anything else, kept whole in unexpected
};

// One archive being read, closed when it goes out of scope. The reader
// keeps its own buffer; bytesRead and length let the caller show progress.
// An exception from read or onRead (Abort in the critical-error box, a lack
// of memory) never crosses libarchive: the callback returns its error code,
// keeps the reason in interruption, and the call of this file that met it
// throws it again once libarchive has returned.
struct ArchiveStream {
    ArchiveStream() = default;
    ArchiveStream(const ArchiveStream&) = delete;
    ArchiveStream& operator=(const ArchiveStream&) = delete;
    ~ArchiveStream();

    archive* handle = nullptr;
    archive* unpacker = nullptr;  // a compressed archive: the layer that unpacks it
    ArchiveBytes read;
    uint64_t length = 0;
    uint64_t offset = 0;     // where the next read starts
    uint64_t bytesRead = 0;  // all bytes handed to libarchive so far
    bool deviceFailed = false;
    uint64_t unpacked = 0;         // bytes the unpacking layer has handed on
    bool unpackedTooMuch = false;  // a compressed stream past its limit (a bomb)
    bool stopped = false;          // set by onRead (Esc): the reading ends as damage does
    bool opened = false;           // libarchive chose a format
    bool anyMember = false;
    bool warned = false;           // libarchive warned of an entry: the archive is damaged
    std::function<void()> onRead;  // called after every read: progress, screen updates
    std::string buffer;
    ArchiveInterruption interruption = ArchiveInterruption::none;
    int abortStatus = 0;
    std::exception_ptr unexpected;
};

// Compressed streams that unpack to more than unpackRatio bytes per byte of
// the archive, above unpackAllowance, are taken as decompression bombs.
// The allowance is 1 GiB; the fuzz target lowers it to stay quick.
extern uint64_t unpackAllowance;
// Puts unpackAllowance back as a run starts.
void resetArchiveStream();
constexpr uint64_t unpackRatio = 4096;

// Opens the stream on the bytes read gives (length bytes in all). False
// when libarchive does not know the format, the list is encrypted or the
// medium failed: archiveFailure then says which.
bool openArchiveStream(ArchiveStream& stream, ArchiveBytes read, uint64_t length, ArchiveFormats formats);
// The next member's header; member is filled only for ArchiveStep::member.
ArchiveStep nextArchiveMember(ArchiveStream& stream, ArchiveMember& member);
// The checksum of the member just read by nextArchiveMember, from its
// unpacked data, into member (a file's data only: no directory, no link).
void memberChecksum(ArchiveStream& stream, ArchiveMember& member, HashMode mode);
// Why the stream stopped: damaged, encrypted or deviceFailed.
ArchiveStep archiveFailure(const ArchiveStream& stream);
void closeArchiveStream(ArchiveStream& stream);
