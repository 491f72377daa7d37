/*
 * Lists the partitions or the file tree of an image through readArchiveMembers, and later reads
 * file contents directly from the image. Frames reach a handler, which parses them and adds them
 * to the result, or returns false to refuse them. A FileSystemImage keeps its descriptor open
 * after a successful openFileSystemImage, because readFileSystemFile needs it until
 * closeFileSystemImage. Offsets in the tree count from image.base, which readImage adds.
 */
#include "platform/file_system_image.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/work_observer.h"
#include "platform/archive_pool.h"
#include "platform/file_io.h"

namespace {

ssize_t readImage(const FileSystemImage& image, uint64_t offset, void* buffer, size_t count) {
    // Keeps reads inside the volume: with a length of 1000, asking for 512 bytes at 900 gives at
    // most 100. A result of 0 can also mean that the user answered Ignore to a device error.
    if (offset >= image.length) return 0;
    count = size_t(std::min<uint64_t>(count, image.length - offset));
    DeviceError context{0, false, false, image.path};
    return deviceCall(context, [&] { return ::pread(image.fd, buffer, count, off_t(image.base + offset)); });
}

// One listing by a worker: job filled in but for the frames' handler.
ArchiveJob listingJob(const FileSystemImage& image, ArchiveFormats formats) {
    ArchiveJob job;
    job.fd = image.fd;
    job.base = image.base;
    job.length = image.length;
    job.formats = formats;
    // Holds the image by reference, so the image must stay in place until readArchiveMembers has
    // returned.
    job.read = [&image](uint64_t offset, void* buffer, size_t count) {
        return readImage(image, offset, buffer, count);
    };
    job.onProgress = [](uint64_t) {
        workTick();  // what the screen shows reaches it while a big image is listed
        return true;
    };
    return job;
}

// Adds one listed entry under its directory; false when the entry names a
// directory not yet listed (a fault of the worker).
bool addNode(FileSystemImage& image, std::vector<uint32_t>& directories, FileSystemNode& node) {
    // The parent is an index into directories, not into image.files. After the root, a file and a
    // directory, directories is {0, 2}, so parent 1 means files[2].
    if (node.parent >= directories.size()) return false;
    uint32_t index = uint32_t(image.files.size());
    // Done before emplace_back, which may move the files and would invalidate a reference to the
    // parent.
    image.files[directories[node.parent]].children.push_back(index);
    FileSystemFile& f = image.files.emplace_back();
    f.rawName = std::move(node.name);
    f.isDirectory = node.facts.kind == EntryKind::directory;
    f.attr = node.attr;
    f.size = node.size;
    f.facts = std::move(node.facts);
    f.content = node.content;
    f.runs = std::move(node.runs);
    f.inlineBytes = std::move(node.inlineBytes);
    if (f.isDirectory) directories.push_back(index);
    return true;
}

// The tree as a worker lists it; false when no file system was found.
bool readTree(FileSystemImage& image) {
    // Directory 0 is image.files[0], which the caller must have added already.
    std::vector<uint32_t> directories{0};
    bool found = false;
    ArchiveJob job = listingJob(image, ArchiveFormats::fileSystem);
    job.onFileSystemFrame = [&](char type, const std::string& payload) {
        std::string why, note;
        FileSystemNode node;
        switch (type) {
            case 'V':
                return found = parseVolumeInfo(payload, image.info, why);
            case 'N':
                // An entry is refused until a volume record has been accepted.
                return found && parseNode(payload, node, why) && addNode(image, directories, node);
            case 'W':
                if (!parseListingNote(payload, note, why)) return false;
                // Only the first note is kept.
                if (image.damage.empty()) image.damage = note;
                return true;
            default:
                return false;
        }
    };
    ArchiveOutcome outcome = readArchiveMembers(job);
    // A listing that breaks off after the volume record still counts as found: the entries so far
    // stay, and damage says why it ended, unless a note already did.
    if (found && outcome.step != ArchiveStep::end && image.damage.empty())
        image.damage = outcome.reason.empty() ? "the file system is damaged" : outcome.reason;
    return found;
}

}  // namespace

// True means that the image could be opened; the list may still be empty.
bool listImagePartitions(const std::string& path, std::vector<PartitionInfo>& partitions) {
    partitions.clear();
    FileSystemImage image;
    image.path = path;
    image.fd = openImageFile(path, image.length);
    if (image.fd < 0) return false;
    ArchiveJob job = listingJob(image, ArchiveFormats::partitions);
    job.onFileSystemFrame = [&](char type, const std::string& payload) {
        std::string why;
        PartitionInfo p;
        if (type != 'Q' || !parsePartition(payload, p, why)) return false;
        // A partition that leaves the disk is cut where the disk ends.
        if (p.start >= image.length) return true;
        // The test above keeps this subtraction from wrapping. On a disk of 1000 bytes, a
        // partition at 900 with length 300 is cut to 100.
        p.length = std::min(p.length, image.length - p.start);
        partitions.push_back(std::move(p));
        return true;
    };
    // Reading can throw ProgramAborted when the user answers Abort, and the descriptor has to be
    // closed before that passes on.
    try {
        readArchiveMembers(job);
    } catch (...) {
        ::close(image.fd);
        throw;
    }
    ::close(image.fd);
    return true;
}

bool openFileSystemImage(FileSystemImage& image, const std::string& path, uint64_t base, uint64_t length) {
    closeFileSystemImage(image);
    image.path = path;
    uint64_t bytes = 0;
    image.fd = openImageFile(path, bytes);
    if (image.fd < 0) return false;
    // Clamping base first keeps bytes - image.base from wrapping. A length of 0 means up to the
    // end: with 1000 bytes and base 600, both 0 and 500 give 400.
    image.base = std::min(base, bytes);
    image.length = length ? std::min(length, bytes - image.base) : bytes - image.base;
    // The root must exist before readTree runs, since entries with parent 0 are attached to it.
    image.files.emplace_back().isDirectory = true;
    image.files[0].attr = 0x10;
    bool read;
    try {
        read = readTree(image);
    } catch (...) {  // the error box ended the listing
        closeFileSystemImage(image);
        throw;
    }
    if (!read) {
        closeFileSystemImage(image);
        // Set after the close, which could change errno itself.
        errno = EMEDIUMTYPE;
        return false;
    }
    return true;
}

void closeFileSystemImage(FileSystemImage& image) {
    if (image.fd >= 0) ::close(image.fd);
    image = FileSystemImage{};
}

// One call serves at most one run or one gap, so it may return fewer bytes than asked and the
// caller has to loop until 0. It gives -1 for an entry listed without content.
ssize_t readFileSystemFile(const FileSystemImage& image, const FileSystemFile& file, uint64_t offset, void* buffer,
                           size_t count) {
    if (offset >= file.size) return 0;
    count = size_t(std::min<uint64_t>(count, file.size - offset));
    if (file.content == FileContent::inlineBytes) {
        // The size may exceed the inline bytes held; reading then ends where they do.
        if (offset >= file.inlineBytes.size()) return 0;
        count = std::min(count, file.inlineBytes.size() - size_t(offset));
        std::memcpy(buffer, file.inlineBytes.data() + offset, count);
        return ssize_t(count);
    }
    if (file.content != FileContent::runs) return -1;
    // The run holding offset; the bytes between runs (none listed) are zeros.
    auto after = std::upper_bound(file.runs.begin(), file.runs.end(), offset,
                                  [](uint64_t at, const FileRun& run) { return at < run.fileOffset; });
    // The offset lies before the first run, or there are no runs at all and the rest of the file
    // reads as zeros.
    if (after == file.runs.begin()) {
        size_t gap = size_t(std::min<uint64_t>(count, file.runs.empty() ? count : file.runs[0].fileOffset - offset));
        std::memset(buffer, 0, gap);
        return ssize_t(gap);
    }
    const FileRun& run = *(after - 1);
    uint64_t into = offset - run.fileOffset;
    // Past the end of this run, so in a gap. With runs of 4096 bytes at 0 and 8192, offset 5000
    // finds the first run and yields up to 3192 zeros, as far as 8192.
    if (into >= run.length) {
        uint64_t next = after == file.runs.end() ? file.size : after->fileOffset;
        size_t gap = size_t(std::min<uint64_t>(count, next - offset));
        std::memset(buffer, 0, gap);
        return ssize_t(gap);
    }
    count = size_t(std::min<uint64_t>(count, run.length - into));
    // A hole's imageOffset is never used.
    if (run.hole) {
        std::memset(buffer, 0, count);
        return ssize_t(count);
    }
    return readImage(image, run.imageOffset + into, buffer, count);
}
