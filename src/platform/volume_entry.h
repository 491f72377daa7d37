// What every kind of volume hands the disk reader: directories open for
// listing, the entries they list, and files open for reading. Each kind of
// volume fills in only its own handle fields.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/entry_facts.h"
#include "platform/fat_image.h"

// One directory of a volume, open for listing and for opening what it holds.
struct VolumeDirectory {
    int fd = -1;                          // directory kind
    uint32_t cluster = fatRootDirectory;  // fatImage kind: its first cluster
    uint32_t discFile = 0;                // disc and file system images: its index in the tree
};

// What a helper of the walk told of a file the walk is to read as an
// archive, from its first bytes, before the walk reached it.
// membersRead: the helper read the members too (VolumeEntry::membersRead).
enum class ArchiveProbe : uint8_t { notProbed, noMembers, noMembersDamaged, membersRead };
struct MembersReadAhead;  // scan/archive_members.h

// One entry of a directory listing, "." and ".." never among them.
struct VolumeEntry {
    std::string rawName;  // the name as the directory holds it; opens the entry
    std::string name;     // the stored form: valid UTF-8, controls as "?"
    uint8_t attr = 0;     // DOS attribute byte (10h directory, 04h system/special, ...)
    bool isDirectory = false;
    bool otherDevice = false;  // a mount point of another filesystem: listed, not walked
    uint64_t size = 0;
    uint16_t date = 0;      // DOS packed date
    uint32_t cluster = 0;   // fatImage kind: the entry's first cluster
    uint32_t discFile = 0;  // disc and file system images: the entry's index in the tree
    EntryFacts facts;       // what the source knows beyond the record above
    ArchiveProbe probe = ArchiveProbe::notProbed;
    bool archiveNamed = false;  // its name is one the walk reads as an archive (set by the walk)
    std::shared_ptr<const MembersReadAhead> membersRead;
};

// Whether the entry has content of its own to read (checksums, media
// details): a file; not a directory, link, device, FIFO or socket.
inline bool holdsContent(const VolumeEntry& entry) {
    return !entry.isDirectory && (entry.facts.kind == EntryKind::file || entry.facts.kind == EntryKind::unknown);
}

// A file of a volume open for reading at any offset (archives).
struct VolumeFile {
    int fd = -1;  // directory kind
    uint64_t length = 0;
    FatFile fatFile;        // fatImage kind
    uint32_t discFile = 0;  // disc and file system images
    std::string path;       // for the critical-error box
};

// The stored form of a name as a directory holds it: plain ASCII as it is,
// anything else decoded to valid UTF-8 with controls as "?".
std::string storedEntryName(std::string_view raw);

// DOS packed date of a modification time, in local time, clamped to
// 1 Jan 1980 - 31 Dec 2107.
uint16_t dosDateOf(int64_t seconds);
// Forgets the zone's offsets the calling thread has learnt for dosDateOf
// and localTimeOf (after TZ changes).
void resetLocalDates();

// A moment in local time: the calendar's fields and the zone's offset from
// UTC in seconds.
struct LocalTime {
    int64_t year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int32_t offset = 0;
};
// As localtime_r gives it, by calendar arithmetic with the zone asked once
// per day (as for dosDateOf); false where the library cannot tell either.
bool localTimeOf(int64_t seconds, LocalTime* local);
// The same moment in UTC, by calendar arithmetic alone: any seconds, also
// where localTimeOf cannot tell.
LocalTime utcTimeOf(int64_t seconds);
