#include "scan/archive_members.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <memory>
#include <unordered_map>
#include <utility>

#include "base/memory.h"
#include "base/text.h"
#include "base/work_observer.h"
#include "catalog/content_copies.h"
#include "catalog/entry_details.h"
#include "platform/archive_pool.h"
#include "scan/archive_reader.h"
#include "scan/content_hashing.h"
#include "scan/directory_walk.h"

WorkerSeam archiveWorkerSeam = WorkerSeam::none;

void resetArchiveMembers() { archiveWorkerSeam = WorkerSeam::none; }

namespace {

using Clock = std::chrono::steady_clock;

// Shown on the directory line once an archive has taken this long.
constexpr auto progressDelay = std::chrono::milliseconds(250);
// How often a long archive read looks for Esc.
constexpr auto keyPollInterval = std::chrono::milliseconds(50);

// What the archive records: the kind its mode names (a file where it names
// none), the whole time, and the owner where the format keeps one.
EntryFacts memberFacts(const ArchiveMember& m) {
    EntryFacts facts;
    facts.kind = entryKindOfMode(m.mode);
    if (facts.kind == EntryKind::unknown || facts.kind == EntryKind::directory) facts.kind = EntryKind::file;
    if (facts.kind == EntryKind::link) facts.linkTarget = m.symlink;
    facts.hasTime = m.hasDate;
    facts.mtimeSeconds = m.modified;
    facts.mtimeNanos = m.nanos;
    facts.hasOwner = m.hasOwner;
    facts.mode = m.hasOwner ? m.mode : 0;
    facts.uid = m.uid;
    facts.gid = m.gid;
    return facts;
}

CatalogNode* memberEntry(const std::string& name, const ArchiveMember& m) {
    CatalogNode* node = newNode(name);
    node->attr = attrArchive | (m.ownerWritable ? 0 : attrReadOnly);
    // A link holds nothing, as a reading catalogues one (a zip stores its target as its data).
    node->size = (m.mode & S_IFMT) == S_IFLNK ? 0 : double(m.size);
    node->date = int16_t(dosDateOf(m.hasDate ? m.modified : 0));
    noteEntryFacts(node, memberFacts(m));
    return node;
}

std::string_view lastPart(std::string_view name) {
    size_t cut = name.rfind('\\');
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// Sizes of the members made so far by name, built at the first hard link
// (libarchive gives a link no size of its own) and kept up from then on.
struct LinkSizes {
    std::unordered_map<std::string, double> sizes;
    size_t indexed = 0;

    double sizeOf(const std::vector<CatalogNode*>& members, const std::string& name) {
        for (; indexed < members.size(); ++indexed) sizes.emplace(members[indexed]->name, members[indexed]->size);
        auto found = sizes.find(name);
        return found == sizes.end() ? 0 : found->second;
    }
};

const char* markFor(ArchiveStep step) {
    switch (step) {
        case ArchiveStep::end:
            return nullptr;
        case ArchiveStep::encrypted:
            return encryptedArchiveText;
        default:
            return corruptedArchiveText;
    }
}

// Makes entries for the members that are files and pass the masks; false
// once memory reaches the reserve (the list ends there).
struct MemberList {
    std::vector<CatalogNode*>& members;
    LinkSizes links;

    bool add(const ArchiveMember& m) {
        if (m.isDirectory) return true;
        std::string name = memberEntryName(m.rawPath);
        if (!passesMasks(lastPart(name))) return true;
        if (freeMemory() <= scanReserve) return false;
        members.push_back(memberEntry(name, m));
        if (m.hash.kind != HashMode::off || !m.hashFailure.empty())
            noteDetailFields(members.back(), DetailTable::checksums, checksumFields({m.hash, m.hashFailure}));
        if (!m.hardlink.empty() && m.size == 0)
            members.back()->size = links.sizeOf(members, memberEntryName(m.hardlink));
        return true;
    }
};

}  // namespace

std::string memberEntryName(std::string_view rawPath) {
    std::string name;
    size_t start = 0;
    while (start <= rawPath.size()) {
        size_t end = rawPath.find('/', start);
        if (end == std::string_view::npos) end = rawPath.size();
        std::string_view part = rawPath.substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (!name.empty()) name += '\\';
            name += part;
        }
        start = end + 1;
    }
    return name.empty() ? "?" : decodeFileName(name);
}

std::shared_ptr<const MembersReadAhead> readMembersAhead(int fd, uint64_t length, size_t maxMembers,
                                                         const std::atomic<bool>& stop) {
    auto read = std::make_shared<MembersReadAhead>();
    bool tooMany = false;
    ArchiveJob job;
    job.fd = fd;
    job.length = length;
    job.hashMode = readHashMode;
    job.read = [fd](uint64_t offset, void* buffer, size_t count) {
        ssize_t n;
        while ((n = ::pread(fd, buffer, count, off_t(offset))) < 0 && errno == EINTR) {}
        return n;  // a failure ends in deviceFailed: the walk reads it again, with the error box
    };
    job.onMember = [&](const ArchiveMember& m) {
        tooMany = read->members.size() >= maxMembers;
        if (!tooMany) read->members.push_back(m);
        return !tooMany;
    };
    job.onProgress = [&](uint64_t) { return !stop.load(std::memory_order_relaxed); };
    ArchiveOutcome outcome = readArchiveMembers(job);
    bool ownFault = outcome.reason == "stopped" || outcome.reason == "no reader could be started";
    if (tooMany || ownFault || outcome.step == ArchiveStep::deviceFailed) return nullptr;
    read->step = outcome.step;
    return read;
}

const char* takeMembersReadAhead(const MembersReadAhead& read, std::vector<CatalogNode*>& members) {
    MemberList list{members, {}};
    for (const ArchiveMember& m : read.members)
        if (!list.add(m)) return nullptr;  // as a reading that memory stopped ends
    return markFor(read.step);
}

const char* readLibraryMembers(const std::string& location, const VolumeDirectory& directory, const VolumeEntry& entry,
                               std::vector<CatalogNode*>& members) {
    VolumeFile file;
    if (!openVolumeFile(scanVolume, directory, entry, file)) return corruptedArchiveText;
    // Closed however the reading ends (an exception from the error box too).
    std::unique_ptr<VolumeFile, void (*)(VolumeFile*)> closer(&file,
                                                              [](VolumeFile* f) { closeVolumeFile(scanVolume, *f); });
    Clock::time_point started = Clock::now(), polled = started - keyPollInterval;
    int shownPercent = -1;
    int stopMark = workStopMark();
    MemberList list{members, {}};
    ArchiveJob job;
    job.fd = file.fd;
    job.length = file.length;
    job.hashMode = readHashMode;
    job.read = [&](uint64_t offset, void* buffer, size_t count) {
        return readVolumeFile(scanVolume, file, offset, buffer, count);
    };
    job.onMember = [&](const ArchiveMember& m) { return list.add(m); };
    job.onProgress = [&](uint64_t bytesRead) {
        Clock::time_point now = Clock::now();
        int percent = int(bytesRead * 100 / (file.length + 1));
        if (percent != shownPercent && now - started >= progressDelay) {
            shownPercent = percent;
            noteArchive(location, percent);
        }
        workTick();
        // Esc typed while the archive is read stops it; keys typed before stay for the screen.
        if (now - polled < keyPollInterval) return true;
        polled = now;
        return !workStopAskedSince(stopMark);
    };
    job.seam = std::exchange(archiveWorkerSeam, WorkerSeam::none);
    ArchiveStep step = readArchiveMembers(job).step;
    if (shownPercent >= 0) noteArchive(location, -1);
    return markFor(step);
}
