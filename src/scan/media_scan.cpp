#include "scan/media_scan.h"

#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/work_observer.h"
#include "catalog/catalog_query.h"
#include "catalog/media_index.h"
#include "platform/media_pool.h"

bool mediaDetailsWanted = false;

namespace {

std::vector<const CatalogNode*> notedNodes;
std::vector<MediaFile> notedFiles;

// A file of a volume without paths of its own (an image): read through the
// volume once the walk is done.
struct ImageFile {
    const CatalogNode* node;
    VolumeDirectory directory;
    VolumeEntry entry;
};
std::vector<ImageFile> notedImageFiles;

// A file copied for its details holds at most its first and last
// copiedEnds bytes (headers, and the tags and indexes some formats keep at
// the end); what lies between reads as zeros. Copies are read a batch at a
// time, at most batchBytes of them.
constexpr uint64_t copiedEnds = 16 << 20;
constexpr uint64_t batchBytes = 64 << 20;
constexpr size_t batchFiles = 256;

// The path of an open directory, as the kernel knows it.
std::string pathOfDirectory(int fd) {
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    char buffer[4096];
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || size_t(n) >= sizeof buffer || buffer[0] != '/') return {};
    return std::string(buffer, size_t(n));
}

void typeMembersByName(const CatalogNode* volumeNode) {
    ArchiveIndex archives;
    indexArchives(volumeNode, &archives);
    for (const CatalogNode* holder = volumeNode->firstChild; holder; holder = holder->next) {
        if (!isArchiveNode(archives, holder)) continue;
        for (const CatalogNode* member = holder->firstChild; member; member = member->next) {
            MediaDetails details;
            details.mime = mimeTypeByName(member->name);
            details.kind = mediaKindOf(details.mime);
            if (!details.mime.empty()) noteMediaDetails(member, details);
        }
    }
}

// Copies bytes [from, to) of file into fd; false when the volume could not
// read them. A read that ends early leaves the rest as zeros.
bool copyRange(Volume& volume, VolumeFile& file, int fd, uint64_t from, uint64_t to) {
    std::vector<char> buffer(1 << 20);
    for (uint64_t at = from; at < to;) {
        ssize_t n = readVolumeFile(volume, file, at, buffer.data(), size_t(std::min<uint64_t>(buffer.size(), to - at)));
        if (n < 0) return false;
        if (n == 0) return true;
        if (::pwrite(fd, buffer.data(), size_t(n), off_t(at)) != n) return false;
        at += uint64_t(n);
    }
    return true;
}

// A copy of the file's ends in memory the size of the whole file; -1 when
// it could not be made (why says why).
int copyForMedia(Volume& volume, VolumeFile& file, uint64_t* copied, std::string* why) {
    int fd = ::memfd_create("nelox-media", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, off_t(file.length)) != 0) {
        if (fd >= 0) ::close(fd);
        *why = "no memory for a copy of the file";
        return -1;
    }
    uint64_t head = std::min(file.length, copiedEnds);
    uint64_t tail = std::max(head, file.length > copiedEnds ? file.length - copiedEnds : 0);
    if (!copyRange(volume, file, fd, 0, head) || !copyRange(volume, file, fd, tail, file.length)) {
        ::close(fd);
        *why = "the file could not be read";
        return -1;
    }
    *copied = head + (file.length - tail);
    return fd;
}

// What the workers are given for one file of an image: its place in the
// image, or a copy (kept in copies until the batch is read). False with
// the refusal in details when neither could be had.
bool imageMediaFile(Volume& volume, const ImageFile& f, MediaFile& m, std::vector<int>& copies, uint64_t& bytes,
                    MediaDetails& details) {
    VolumeFile file;
    if (!openVolumeFile(volume, f.directory, f.entry, file)) {
        details.refusal = "the file could not be opened";
        return false;
    }
    m = MediaFile{};
    m.name = f.node->name;
    m.length = file.length;
    bool placed = volumeFileWindow(volume, file, &m.fd, &m.offset);
    uint64_t copied = 0;
    if (!placed && (m.fd = copyForMedia(volume, file, &copied, &details.refusal)) >= 0) copies.push_back(m.fd);
    closeVolumeFile(volume, file);
    bytes += copied;
    return m.fd >= 0;
}

// The files of an image from first on, not read because the reading was
// stopped: they keep the reason, as the pool gives it to the rest of a batch.
void noteImageFilesStopped(size_t first) {
    MediaDetails stopped;
    stopped.refusal = "stopped";
    for (size_t i = first; i < notedImageFiles.size(); ++i) noteMediaDetails(notedImageFiles[i].node, stopped);
}

// The files of an image, a batch at a time; done counts the files read
// before them, for the progress.
void readImageFiles(Volume& volume, size_t done, size_t total, int mark) {
    for (size_t first = 0; first < notedImageFiles.size();) {
        std::vector<MediaFile> batch;
        std::vector<const CatalogNode*> nodes;
        std::vector<int> copies;
        uint64_t bytes = 0;
        for (; first < notedImageFiles.size() && batch.size() < batchFiles && bytes < batchBytes; ++first) {
            const ImageFile& f = notedImageFiles[first];
            MediaFile m;
            MediaDetails refused;
            if (!imageMediaFile(volume, f, m, copies, bytes, refused)) {
                noteMediaDetails(f.node, refused);
                continue;
            }
            batch.push_back(std::move(m));
            nodes.push_back(f.node);
        }
        bool stopped = false;
        std::vector<MediaDetails> found = readMediaDetails(batch, [&](size_t n) {
            noteDirectory("media details " + std::to_string(done + n) + " of " + std::to_string(total));
            workTick();
            return !(stopped = workStopAskedSince(mark));
        });
        for (size_t i = 0; i < found.size(); ++i) noteMediaDetails(nodes[i], found[i]);
        for (int fd : copies) ::close(fd);
        done += batch.size();
        if (stopped || workStopAskedSince(mark)) return noteImageFilesStopped(first);
    }
}

}  // namespace

void beginMediaScan() {
    notedNodes.clear();
    notedFiles.clear();
    notedImageFiles.clear();
}

void noteMediaFiles(const CatalogNode* directoryNode, const VolumeDirectory& directory,
                    const std::vector<VolumeEntry>& entries) {
    std::string path = directory.fd < 0 ? std::string() : pathOfDirectory(directory.fd);
    if (directory.fd >= 0 && path.empty()) return;
    if (path != "/") path += '/';
    std::unordered_map<std::string_view, const VolumeEntry*> byName;
    for (const VolumeEntry& e : entries)
        if (holdsContent(e)) byName.emplace(e.name, &e);
    for (const CatalogNode* node = directoryNode->firstChild; node; node = node->next) {
        if (node->attr & attrDirectory) continue;
        auto it = byName.find(node->name);
        if (it == byName.end()) continue;
        if (directory.fd < 0) {
            // An image's files have no path of their own: they are read through the volume.
            ImageFile& f = notedImageFiles.emplace_back(ImageFile{node, directory, *it->second});
            f.entry.membersRead.reset();
            continue;
        }
        notedNodes.push_back(node);
        notedFiles.push_back({path + it->second->rawName, node->name});
    }
}

void readNotedMedia(Volume& volume, const CatalogNode* volumeNode) {
    int mark = workStopMark();
    size_t total = notedFiles.size() + notedImageFiles.size();
    std::vector<MediaDetails> found = readMediaDetails(notedFiles, [&](size_t done) {
        noteDirectory("media details " + std::to_string(done) + " of " + std::to_string(total));
        workTick();
        return !workStopAskedSince(mark);
    });
    for (size_t i = 0; i < found.size(); ++i) noteMediaDetails(notedNodes[i], found[i]);
    if (workStopAskedSince(mark))
        noteImageFilesStopped(0);
    else
        readImageFiles(volume, notedFiles.size(), total, mark);
    typeMembersByName(volumeNode);
    beginMediaScan();
}

void resetMediaScan() {
    mediaDetailsWanted = false;
    notedNodes = {};
    notedFiles = {};
    notedImageFiles = {};
}
