/*
 * Turns a drive, disk image or typed path into catalog nodes under one volume node. readVolume
 * opens scanVolume, names the volume node, starts the helpers and walks from the root directory;
 * walkListed and walkListedAndDiscard then call each other, one level deeper for each
 * subdirectory. Every walked directory gets a node directly under the volume node, with its path
 * as the comment, so nesting on the disk shows in the paths and not in the links. A false result
 * passes up through all levels, for short memory and for a stop alike, and readVolume tells the
 * two apart.
 */
#include "scan/directory_walk.h"

#include <sched.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <thread>

#include "base/memory.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/text_matching.h"
#include "base/text_order.h"
#include "base/wildcard.h"
#include "base/work_observer.h"
#include "catalog/entry_details.h"
#include "platform/drives.h"
#include "platform/file_io.h"
#include "platform/volume_facts.h"
#include "scan/archive_reader.h"
#include "scan/content_hashing.h"
#include "scan/media_scan.h"
#include "scan/read_progress.h"
#include "scan/walk_read_ahead.h"

bool pathSource = false;
Volume scanVolume;

namespace {

// One helper per processor we may run on, at most eight; none on a single
// processor. The helpers' time is the kernel's lookups, which scale with
// them; the walk itself only makes and links nodes, a share of a processor.
int defaultWalkThreads() {
    cpu_set_t usable;
    // When the affinity call fails, the library's count stands in. That count may be 0 for
    // unknown, which the next test treats like a single processor.
    int cores = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable)
                                                                  : int(std::thread::hardware_concurrency());
    return cores < 2 ? 0 : std::min(cores, 8);
}

// name: folded for matching. Masks are typed in capitals; one with other
// characters than ASCII is folded as the name was.
bool matchesOneOf(const MaskList& masks, std::string_view name) {
    for (int i = 1; i <= 9; ++i) {
        const std::string& mask = masks[i];
        if (matchesPattern(isAsciiText(mask) ? mask : foldedForMatching(mask), name)) return true;
    }
    return false;
}

bool hasDrivePrefix(const std::string& text) {
    return text.size() >= 2 && text[1] == ':' &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// What a drive letter stands for now: a directory, an image, or a block
// device that is not mounted, read directly (a missing medium reaches the
// critical-error box when it is opened).
bool driveTarget(char letter, DriveTarget& target) {
    target = resolveDrive(letter);
    return !target.directory.empty();
}

// Leading separators go, so "X:GAMES" and "X:\GAMES" mean the same place: with directory "/mnt/c",
// a rest of "\DOS\GAMES" gives "/mnt/c/DOS/GAMES". A rest of separators alone gives the directory
// itself.
std::string belowDrive(const std::string& directory, std::string rest) {
    std::replace(rest.begin(), rest.end(), '\\', '/');
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    if (rest.empty()) return directory;
    return directory + (directory.ends_with('/') ? "" : "/") + rest;
}

// Links nodes made from a prepared listing under a parent with no
// children yet: their order is the catalog's already.
void linkInListOrder(const std::vector<CatalogNode*>& nodes, CatalogNode* parent) {
    // link refers to the field the next node goes into: first the parent's firstChild, then the
    // next of the node just linked. An empty list therefore needs no case of its own, as the
    // closing null lands in firstChild.
    NodeLink* link = &parent->firstChild;
    for (CatalogNode* node : nodes) {
        node->parent = parent;
        *link = node;
        link = &node->next;
    }
    *link = nullptr;
}

// False when memory fell to the reserve: the walk stops there. arranged:
// listed is in walk order (prepareListing).
bool makeEntryNodes(CatalogNode* directoryNode, std::vector<VolumeEntry>& listed, std::vector<ListedChild>& children,
                    std::vector<ListedFile>* files = nullptr, bool arranged = false) {
    children.clear();
    std::vector<CatalogNode*> made;
    made.reserve(listed.size());
    for (VolumeEntry& entry : listed) {
        // Nodes made before the break are still counted and linked below, so they hang in the tree
        // the caller drops.
        if (freeMemory() <= scanReserve) break;
        if (entry.attr & (attrSystem | attrVolume)) continue;
        // Masks choose files only. A directory gets its node whatever its name, so files below it
        // can still match.
        if (!entry.isDirectory && !passesMasks(entry.name)) continue;
        CatalogNode* node = newNode(entry.name);
        node->attr = entry.attr;
        // A size of -1 sets a directory apart from an empty file, whose size is 0.
        node->size = entry.isDirectory ? -1.0 : double(entry.size);
        node->date = int16_t(entry.date);
        if (entry.facts.kind != EntryKind::unknown) noteEntryFacts(node, entry.facts);
        made.push_back(node);
        // files and children keep pointers into listed, so the caller must not grow, reorder or
        // free that vector while it uses them.
        if (files && holdsContent(entry)) files->push_back({node, &entry});
        bool archive = arranged ? entry.archiveNamed : !entry.isDirectory && isArchiveName(entry.name);
        if (entry.isDirectory || (settings.archiveRead && archive)) children.push_back({node, &entry});
    }
    // Tested again after the loop, because the last node made may itself have brought memory down
    // to the reserve.
    bool enough = freeMemory() > scanReserve;
    countReadEntries(made);
    if (arranged && !directoryNode->firstChild) {
        linkInListOrder(made, directoryNode);
    } else {
        linkInNameOrder(made, directoryNode);
        // Brings children into the order of the linked nodes. The entries lie in one vector, so
        // the higher address among equal names is the one listed later, and it comes first.
        std::sort(children.begin(), children.end(), [](const ListedChild& a, const ListedChild& b) {
            int c = compareNames(a.node->name, b.node->name);
            return c != 0 ? c < 0 : a.entry > b.entry;
        });
    }
    noteMemoryChanged();
    return enough;
}

bool walkListed(CatalogNode* volumeNode, const std::string& path, VolumeDirectory& directory, AheadListing& level);

// Walks the open directory; level holds its listing when helpers read it
// ahead, and gets the subdirectories sent ahead. False when memory ran out.
bool walkListedAndDiscard(CatalogNode* volumeNode, const std::string& path, VolumeDirectory& directory,
                          AheadListing& level) {
    // The listing goes only after walkListed has returned, by whichever way, since its children
    // point into the entries.
    bool enough = walkListed(volumeNode, path, directory, level);
    discardListing(std::move(level.entries));
    return enough;
}

bool walkListed(CatalogNode* volumeNode, const std::string& path, VolumeDirectory& directory, AheadListing& level) {
    // A wanted stop gives the same false as short memory; readVolume asks workStopped() before it
    // looks at this result.
    if (freeMemory() <= scanReserve || readStopWanted()) return false;
    CatalogNode* directoryNode = newNode();
    setComment(directoryNode, path);
    noteDirectory(path);
    insertChild(directoryNode, volumeNode);
    std::vector<ListedChild> children;
    std::vector<ListedFile> files;
    if (!level.listed) {
        // A listing that stops on an error keeps what came before it.
        (void)listDirectory(scanVolume, directory, level.entries);
        prepareListing(level.entries);
        // Sent only after prepareListing has settled the order, because the walk later asks for a
        // subdirectory by its position in level.entries.
        if (readAheadRunning()) level.branch = sendAhead(directory.fd, level.entries, std::move(level.branch.key));
    }
    if (!makeEntryNodes(directoryNode, level.entries, children, readHashMode == HashMode::off ? nullptr : &files, true))
        return false;
    hashListedFiles(scanVolume, directory, files);
    // This only notes the files; their details are read by readNotedMedia once the walk is over.
    if (mediaDetailsWanted) noteMediaFiles(directoryNode, directory, level.entries);
    for (const ListedChild& child : children) {
        if (child.entry->isDirectory) {
            if (child.entry->otherDevice) continue;  // another filesystem: listed, not walked
            AheadListing sub = takeAhead(level.branch, size_t(child.entry - level.entries.data()));
            // A subdirectory that a helper has listed comes with its directory open. Otherwise it
            // is opened here and listed by the call below; one that cannot be opened keeps its
            // entry, and the walk goes on with the next child.
            if (!sub.listed && !openSubdirectory(scanVolume, directory, *child.entry, sub.directory)) continue;
            bool enough = walkListedAndDiscard(volumeNode, path + "\\" + child.node->name, sub.directory, sub);
            // The branch was sent with this directory's descriptor, so it is dropped before the
            // directory is closed. Both steps come before the test of enough, so that a walk cut
            // short releases them too.
            sub.branch.drop();
            closeDirectory(scanVolume, sub.directory);
            if (!enough) return false;
        } else if (!readArchive(volumeNode, path, child.node, directory, *child.entry) || workStopped()) {
            return false;
        }
    }
    return true;
}

// The indexes of nodes in name order, the one made last first among equal
// names (insertChild puts a node before every equal name).
std::vector<size_t> nameOrder(const std::vector<CatalogNode*>& nodes) {
    std::vector<std::string_view> names(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) names[i] = nodes[i]->name;
    return byteOrderLatestFirst(names);
}

}  // namespace

int walkThreads = defaultWalkThreads();

bool passesMasks(std::string_view name) {
    if (!settings.excludeActive && !settings.includeActive) return true;
    std::string upper = foldedForMatching(name);
    bool result = true;
    if (settings.excludeActive && matchesOneOf(settings.excludeMasks, upper)) result = false;
    // With both lists active the include masks decide alone: a name that an exclude mask matched
    // is kept if an include mask matches it as well.
    if (settings.includeActive) result = matchesOneOf(settings.includeMasks, upper);
    return result;
}

void prepareListing(std::vector<VolumeEntry>& entries) {
    // Marked before the early return below, so that a listing already in order gets its flags too.
    for (VolumeEntry& entry : entries) entry.archiveNamed = !entry.isDirectory && isArchiveName(entry.name);
    std::vector<uint32_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
    auto walkOrder = [&](uint32_t a, uint32_t b) {
        int c = compareNames(entries[a].name, entries[b].name);
        // The tie goes by position: B, A, A at 0, 1, 2 comes out as 2, 1, 0. A second call on the
        // same listing would swap the equal names back, so each listing is prepared once.
        return c != 0 ? c < 0 : a > b;
    };
    if (std::is_sorted(order.begin(), order.end(), walkOrder)) return;
    std::sort(order.begin(), order.end(), walkOrder);
    // Sorting the indexes lets each entry be moved just once. The entries change place here, so
    // pointers into the vector must be taken afterwards.
    std::vector<VolumeEntry> arranged;
    arranged.reserve(entries.size());
    for (uint32_t i : order) arranged.push_back(std::move(entries[i]));
    entries = std::move(arranged);
}

void linkInNameOrder(const std::vector<CatalogNode*>& nodes, CatalogNode* parent) {
    // Children already there have to be merged with the new ones, which only insertChild does; the
    // single sort below would overwrite firstChild and lose them.
    if (parent->firstChild) {
        for (CatalogNode* node : nodes) insertChild(node, parent);
        return;
    }
    NodeLink* link = &parent->firstChild;
    for (size_t i : nameOrder(nodes)) {
        CatalogNode* node = nodes[i];
        node->parent = parent;
        *link = node;
        link = &node->next;
    }
    *link = nullptr;
}

std::string typedPathTarget(const std::string& typed) {
    if (typed.empty()) return ".";
    if (!hasDrivePrefix(typed)) return typed;
    DriveTarget target;
    if (!driveTarget(typed[0], target)) return {};
    return belowDrive(target.directory, typed.substr(2));
}

std::string typedPathSource(const std::string& typed) {
    if (!hasDrivePrefix(typed)) return typed;
    std::string source = typed;
    // Clearing this bit turns 'c' (0x63) into 'C' (0x43) and leaves a capital alone; it holds for
    // ASCII letters, which hasDrivePrefix has made sure of.
    source[0] = char(source[0] & ~0x20);
    std::string rest = typed.substr(2);
    DriveTarget target = resolveDrive(source[0]);
    if (!target.directory.empty() && !rest.empty()) {
        struct stat st;
        std::string upper = upperCaseName(rest);
        // The typed spelling wins if it exists. It also stays when neither spelling exists, so a
        // later message can show what was typed.
        if (::stat(belowDrive(target.directory, rest).c_str(), &st) != 0 &&
            ::stat(belowDrive(target.directory, upper).c_str(), &st) == 0)
            source = source.substr(0, 2) + upper;
    }
    return source;
}

void readVolumeLabel(CatalogNode* volumeNode, const std::string& source) {
    std::string label = volumeLabel(scanVolume);
    // A typed path that names a disk image reads it as the diskette it holds.
    if (pathSource && std::holds_alternative<DirectoryVolume>(scanVolume)) {
        renameNode(volumeNode, source + ":");
        volumeNode->size = 0;
    } else {
        renameNode(volumeNode, label + ":");
        volumeNode->size = diskFreeBytes();
    }
    volumeNode->attr = attrDirectory | attrVolume;
    volumeNode->date = 0;
    clearComment(volumeNode);
    // Cuts the node loose from its siblings, children and parent, so this must run before the walk
    // links anything under it.
    volumeNode->next = volumeNode->firstChild = volumeNode->parent = nullptr;
}

double diskFreeBytes() { return volumeFreeBytes(scanVolume); }

void closeScanVolume() { closeVolume(scanVolume); }

void resetDirectoryWalk() {
    pathSource = false;
    scanVolume.emplace<NoVolume>();
    walkThreads = defaultWalkThreads();
    resetReadProgress();
}

VolumeRead readVolume(CatalogNode* volumeNode, const std::string& source) {
    closeScanVolume();
    bool opened = false;
    if (pathSource) {
        std::string target = typedPathTarget(source);
        opened = !target.empty() && openVolume(scanVolume, target);
    } else {
        DriveTarget target;
        // Without pathSource the source is the bare letter, "C" and not "C:"; other lengths leave
        // the volume unopened and the result unreadable.
        if (source.size() == 1 && driveTarget(source[0], target)) {
            MountedDevice mounted{target.notMounted ? "" : target.device, target.fsType, target.label};
            opened = openVolume(scanVolume, target.directory, mounted);
        }
    }
    VolumeDirectory root;
    if (!opened || !openRootDirectory(scanVolume, root)) {
        closeScanVolume();
        return VolumeRead::unreadable;
    }
    readVolumeLabel(volumeNode, source);
    noteVolumeName(volumeNode->name);
    startReadProgress(volumeUsedBytes(scanVolume));
    // Helpers serve directory trees only, and none are started while a file failure is pending;
    // the walk then lists every directory itself.
    bool ahead = walkThreads > 0 && std::holds_alternative<DirectoryVolume>(scanVolume) && !fileFailurePending();
    startReadAhead(scanVolume, ahead ? walkThreads : 0);
    if (mediaDetailsWanted) beginMediaScan();
    bool enough = walkDirectory(volumeNode, "", root);
    // Runs while the volume is still open. Queued checksums are noted only after a complete walk,
    // since in the other cases the caller drops the nodes they belong to.
    finishListedHashing(scanVolume, enough && !workStopped());
    stopReadAhead();
    noteVolumeFacts(volumeNode, volumeFacts(scanVolume));
    if (enough && mediaDetailsWanted) readNotedMedia(scanVolume, volumeNode);
    closeDirectory(scanVolume, root);
    noteMemoryChanged();
    finishReadProgress();
    // The stop comes first because a stopped walk also returns false and would otherwise be
    // reported as out of memory.
    if (workStopped()) return VolumeRead::stopped;
    return enough ? VolumeRead::read : VolumeRead::outOfMemory;
}

bool readDirectoryEntries(CatalogNode* directoryNode, VolumeDirectory& directory, std::vector<VolumeEntry>& listed,
                          std::vector<ListedChild>& children) {
    listed.clear();
    // A listing that stops on an error keeps what came before it.
    (void)listDirectory(scanVolume, directory, listed);
    // The listing stays in the order it was read, so makeEntryNodes sorts nodes and children
    // itself and works out archive names afresh. directoryNode may already have children.
    return makeEntryNodes(directoryNode, listed, children);
}

bool walkDirectory(CatalogNode* volumeNode, const std::string& path, VolumeDirectory& directory) {
    // An empty level makes walkListed list the top directory itself; helpers can be sent only to
    // what lies below it.
    AheadListing level;
    bool enough = walkListedAndDiscard(volumeNode, path, directory, level);
    level.branch.drop();
    return enough;
}
