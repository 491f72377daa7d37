// The messages a worker sends while it lists a file system image or a
// partition table (file_system_listing.h), beside the archive messages of
// worker_protocol.h, and the records they carry. Numbers are little-endian,
// texts a u32 length and the bytes.
//
//   'V' the volume: texts file system, label, serial; u64 capacity, u64 free
//   'N' an entry: u32 parent (the number of its directory: 0 the root, the
//       directories numbered 1, 2, ... in the order they were sent), u8 DOS
//       attribute, u8 kind, u8 flags (below), u64 size, i64 modified,
//       u32 nanoseconds, u32 mode, u32 uid, u32 gid, u64 inode, u32 links,
//       texts name and link target; then with contentInline a text of the
//       bytes, with contentRuns a u32 count and that many runs (u64 file
//       offset, u64 image offset, u64 length, u8 1 for a hole)
//   'Q' a partition: u32 number, u64 start, u64 length, texts description,
//       file system, label
//   'W' what went wrong while listing: a text
//
// The program checks each one as it checks every message of a worker: a
// record that does not parse exactly, or whose values are out of range, is
// a fault.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/entry_facts.h"

// The longest payload of these messages.
constexpr size_t fileSystemFrameBytes = 256 * 1024;
// Most runs and inline bytes one entry may carry; a file in more pieces
// than that is listed without its content.
constexpr size_t fileSystemRunsMax = 4096;
constexpr size_t fileSystemInlineMax = 64 * 1024;

struct FileSystemInfo {
    std::string fileSystem;  // "ext4", "ntfs", "exfat", "hfsplus", ...
    std::string label;
    std::string serial;  // UUID or serial as the file system's own tools show it
    uint64_t capacity = 0;
    uint64_t freeBytes = 0;
};

// Bytes of a file lying together: length bytes from fileOffset in the file
// at imageOffset in the image, or none for a hole (read as zeros).
struct FileRun {
    uint64_t fileOffset = 0;
    uint64_t imageOffset = 0;
    uint64_t length = 0;
    bool hole = false;
};

enum class FileContent : uint8_t { none, runs, inlineBytes };

struct FileSystemNode {
    uint32_t parent = 0;
    std::string name;  // as the file system holds it
    uint8_t attr = 0x20;
    uint64_t size = 0;
    EntryFacts facts;
    FileContent content = FileContent::none;
    std::vector<FileRun> runs;
    std::string inlineBytes;
};

struct PartitionInfo {
    uint32_t number = 0;  // as Linux numbers the partition (sdb1, sdb5, ...)
    uint64_t start = 0;   // bytes from the start of the disk
    uint64_t length = 0;
    std::string description;  // the table's type, e.g. "Linux (0x83)"
    std::string fileSystem;   // empty when none is recognised
    std::string label;
};

bool isFileSystemFrame(char type);

std::string volumeInfoFrame(const FileSystemInfo& info);
std::string nodeFrame(const FileSystemNode& node);
std::string partitionFrame(const PartitionInfo& partition);
std::string listingNoteFrame(const std::string& note);

// Each false with why set when the payload is not exactly one such record.
bool parseVolumeInfo(const std::string& payload, FileSystemInfo& info, std::string& why);
bool parseNode(const std::string& payload, FileSystemNode& node, std::string& why);
bool parsePartition(const std::string& payload, PartitionInfo& partition, std::string& why);
bool parseListingNote(const std::string& payload, std::string& note, std::string& why);
