#include "scan/archive_reader.h"

#include <unistd.h>
#include <cerrno>
#include <memory>
#include <vector>

#include "base/memory.h"
#include "base/text.h"
#include "base/work_observer.h"
#include "platform/archive_sniff.h"
#include "platform/directory_volume.h"
#include "scan/archive_members.h"
#include "scan/directory_walk.h"
#include "scan/read_progress.h"

namespace {

// Kept in step with the list in the README.
constexpr std::string_view librarySuffixes[] = {
    ".ZIP",     ".JAR",      ".APK",    ".EPUB", ".DOCX",    ".XLSX", ".PPTX", ".ODT",    ".ODS", ".ODP",     ".7Z",
    ".RAR",     ".TAR",      ".TAR.GZ", ".TGZ",  ".TAR.BZ2", ".TBZ2", ".TBZ",  ".TAR.XZ", ".TXZ", ".TAR.ZST", ".TZST",
    ".TAR.LZ4", ".TAR.LZMA", ".TAR.Z",  ".CPIO", ".CAB",     ".LZH",  ".LHA",  ".XAR",    ".ISO",
};

// A recognised ending wins over ".ARC" elsewhere in the name (X.ARC.ZIP is a zip).
bool readThroughLibarchive(const std::string& upper) {
    for (std::string_view suffix : librarySuffixes)
        if (upper.size() > suffix.size() && upper.ends_with(suffix)) return true;
    return false;
}

}  // namespace

namespace {

bool equalsUpperCase(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    return true;
}

}  // namespace

// Asked of every file the walk lists: decided at the name's dots, with no
// copy of the name.
bool isArchiveName(std::string_view name) {
    bool arc = false;
    for (size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1)) {
        std::string_view rest = name.substr(dot);
        if (dot > 0)
            for (std::string_view suffix : librarySuffixes)
                if (equalsUpperCase(rest, suffix)) return true;
        arc = arc || equalsUpperCase(rest.substr(0, 4), ".ARC");
    }
    return arc;
}

namespace {

constexpr size_t windowBytes = 4096;

// One archive being read: the file, a window of its bytes, the current header.
struct ArchiveReading {
    VolumeFile file;
    uint64_t length = 0;
    uint8_t window[windowBytes];
    uint64_t windowStart = 0;
    size_t windowLength = 0;
    ArcHeader header{};
    bool corrupted = false;
};

// The byte at offset, or -1 past the end of what can be read.
int byteAt(ArchiveReading& reading, uint64_t offset) {
    if (offset < reading.windowStart || offset >= reading.windowStart + reading.windowLength) {
        reading.windowStart = offset;
        reading.windowLength = 0;
        ssize_t n = readVolumeFile(scanVolume, reading.file, offset, reading.window, windowBytes);
        if (n <= 0) return -1;
        reading.windowLength = size_t(n);
    }
    return reading.window[offset - reading.windowStart];
}

void readArchiveHeader(ArchiveReading& reading, uint64_t offset) {
    if (offset > reading.length) {
        reading.corrupted = true;
        return;
    }
    uint8_t* bytes = reading.header.bytes;
    bytes[0] = 0x1A;
    bytes[1] = 0xFF;
    for (int i = 0; i < arcHeaderBytes; ++i) {
        if (bytes[0] != 0x1A || bytes[1] == 0) return;  // stopped by itself
        int b = byteAt(reading, offset + uint64_t(i));
        if (b < 0) {
            reading.corrupted = true;
            return;
        }
        bytes[i] = uint8_t(b);
    }
}

uint32_t little32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

std::string ArcHeader::name() const {
    std::string raw;
    for (int i = 2; i < 15 && bytes[i] != 0 && raw.size() < 12; ++i) raw += char(bytes[i]);
    return decodeFileName(raw);
}

uint32_t ArcHeader::compressedSize() const { return little32(bytes + 15); }
uint16_t ArcHeader::date() const { return uint16_t(bytes[19] | bytes[20] << 8); }
int32_t ArcHeader::originalSize() const { return int32_t(little32(bytes + 25)); }

namespace {

// The members of a .ARC archive from its chain of headers; the mark for the
// archive's entry, or none.
const char* readArcMembers(const VolumeDirectory& directory, const VolumeEntry& entry,
                           std::vector<CatalogNode*>& members) {
    auto reading = std::make_unique<ArchiveReading>();
    if (!openVolumeFile(scanVolume, directory, entry, reading->file)) return corruptedArchiveText;
    reading->length = reading->file.length;
    uint64_t offset = 0;
    readArchiveHeader(*reading, offset);
    const ArcHeader& header = reading->header;
    while (header.method() != 0 && header.marker() == 0x1A && !reading->corrupted) {
        std::string name = header.name();
        if (passesMasks(name)) {
            if (freeMemory() <= scanReserve) break;
            CatalogNode* member = newNode(name);
            member->attr = 0;
            member->size = double(header.originalSize());
            member->date = int16_t(header.date());
            members.push_back(member);
        }
        offset += uint64_t(header.compressedSize()) + arcHeaderBytes;
        readArchiveHeader(*reading, offset);
    }
    closeVolumeFile(scanVolume, reading->file);
    return reading->corrupted || header.marker() != 0x1A ? corruptedArchiveText : nullptr;
}

}  // namespace

namespace {

ssize_t readQuietly(int fd, uint64_t offset, void* buffer, size_t count) {
    ssize_t n;
    while ((n = ::pread(fd, buffer, count, off_t(offset))) < 0 && errno == EINTR) {}
    return n;
}

ArchiveProbe probeLibraryArchive(int fd, uint64_t length, const ProbeOptions& options,
                                 std::shared_ptr<const MembersReadAhead>& ahead) {
    ArchiveBytes read = [fd](uint64_t offset, void* buffer, size_t count) {
        return readQuietly(fd, offset, buffer, count);
    };
    switch (sniffArchive(read, length, ArchiveFormats::members, fd)) {
        case Sniffed::notArchive:
            return ArchiveProbe::noMembersDamaged;
        case Sniffed::nothingToList:
            return ArchiveProbe::noMembers;
        case Sniffed::maybeArchive:
            if (!options.readMembers || length > options.maxBytes) return ArchiveProbe::notProbed;
            ahead = readMembersAhead(fd, length, options.maxMembers, *options.stop);
            return ahead ? ArchiveProbe::membersRead : ArchiveProbe::notProbed;
        default:
            return ArchiveProbe::notProbed;
    }
}

// As readArchiveHeader at offset 0 goes: a marker that is missing or not
// 1Ah, or a lone marker, is damage; a marker and method 0 an empty archive.
ArchiveProbe probeArcArchive(int fd) {
    uint8_t start[2];
    ssize_t n = readQuietly(fd, 0, start, 2);
    if (n < 0) return ArchiveProbe::notProbed;
    if (n == 0 || start[0] != 0x1A || n == 1) return ArchiveProbe::noMembersDamaged;
    return start[1] == 0 ? ArchiveProbe::noMembers : ArchiveProbe::notProbed;
}

// The members of the archive read through libarchive or the .ARC chain, or
// what a helper's probe found; the mark for the archive's entry, or none.
const char* archiveMembers(const std::string& location, const VolumeDirectory& directory, const VolumeEntry& entry,
                           bool library, std::vector<CatalogNode*>& members) {
    if (entry.probe == ArchiveProbe::notProbed)
        return library ? readLibraryMembers(location, directory, entry, members)
                       : readArcMembers(directory, entry, members);
    if (entry.probe == ArchiveProbe::membersRead) return takeMembersReadAhead(*entry.membersRead, members);
    if (library) archiveWorkerSeam = WorkerSeam::none;  // as a reading would have taken it
    return entry.probe == ArchiveProbe::noMembersDamaged ? corruptedArchiveText : nullptr;
}

}  // namespace

void probeArchive(int directoryFd, VolumeEntry& entry, const ProbeOptions& options) {
    uint64_t length = 0;
    int fd = openFileQuietly(directoryFd, entry.rawName, length);
    if (fd < 0) return;
    entry.probe = readThroughLibarchive(upperCaseName(entry.name))
                      ? probeLibraryArchive(fd, length, options, entry.membersRead)
                      : probeArcArchive(fd);
    ::close(fd);
}

bool readArchive(CatalogNode* volumeNode, const std::string& path, CatalogNode* archiveEntry,
                 const VolumeDirectory& directory, const VolumeEntry& entry) {
    // Too little memory to begin: the archive is left unread, the walk goes on.
    if (freeMemory() <= scanReserve) return true;
    std::string location = path + "\\" + archiveEntry->name;
    CatalogNode* archiveNode = newNode();
    setComment(archiveNode, location);
    noteArchive(location, -1);
    workTick();
    insertChild(archiveNode, volumeNode);

    std::vector<CatalogNode*> members;
    const char* mark;
    try {
        bool library = readThroughLibarchive(upperCaseName(archiveEntry->name));
        mark = archiveMembers(location, directory, entry, library, members);
    } catch (...) {  // the error box ended the reading: the members made are nobody's yet
        for (CatalogNode* member : members) freeDetachedSubtree(member);
        throw;
    }
    linkInNameOrder(members, archiveNode);
    countReadEntries(members);
    noteMemoryChanged();
    bool enough = freeMemory() > scanReserve;
    if (mark) setComment(archiveEntry, mark);
    return enough;
}
