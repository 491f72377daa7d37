// What a volume knows about an entry and about itself beyond the catalog's
// record (name, size, DOS date, attribute byte): whole times, kind, owner,
// identity. The reader that lists an entry fills what its source has; the
// details store keeps it beside the catalog file.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>

enum class EntryKind : uint8_t { unknown, file, directory, link, device, fifo, socket };

// The kind st_mode's type bits name; unknown when they name none.
inline EntryKind entryKindOfMode(uint32_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return EntryKind::file;
        case S_IFDIR:
            return EntryKind::directory;
        case S_IFLNK:
            return EntryKind::link;
        case S_IFCHR:
        case S_IFBLK:
            return EntryKind::device;
        case S_IFIFO:
            return EntryKind::fifo;
        case S_IFSOCK:
            return EntryKind::socket;
        default:
            return EntryKind::unknown;
    }
}

struct EntryFacts {
    EntryKind kind = EntryKind::unknown;
    bool hasTime = false;      // the source records a modification time
    int64_t mtimeSeconds = 0;  // since 1970 UTC, the source's whole range
    uint32_t mtimeNanos = 0;
    bool hasOwner = false;  // mode, uid, gid below are the source's own
    uint32_t mode = 0;      // st_mode bits
    uint32_t uid = 0;
    uint32_t gid = 0;
    bool hasIdentity = false;  // device and inode are stable identifiers
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t links = 0;
    std::string linkTarget;  // for a symbolic link, as the link holds it
};

struct VolumeFacts {
    std::string fileSystem;  // "ext4", "vfat", "iso9660", "ntfs", ...
    std::string serial;      // UUID or serial as the file system shows it; empty when none
    uint64_t capacity = 0;   // bytes; 0 when unknown
    uint64_t used = 0;
    std::string readFrom;  // device model or path
    int64_t readTime = 0;  // seconds since 1970 UTC
};
