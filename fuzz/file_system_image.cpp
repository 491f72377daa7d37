// Feeds arbitrary bytes to the file system reader as a disk image: The
// Sleuth Kit's listing of its file system and of its partition table, as
// the worker sends it, then the image opened as a volume with every file
// read. Checked: every message the listing sends is one the program takes,
// entries name directories already sent, the bytes of files stay within the
// image, and every descriptor opened is given back.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/file_system_frames.h"
#include "platform/file_system_listing.h"
#include "platform/volume_reader.h"
#include "platform/worker_protocol.h"
#include "reader_fuzz_support.h"

namespace {

std::string scratch, imagePath;

// The frames of one listing, checked as the program checks a worker's.
void checkListing(const uint8_t* data, size_t size, ArchiveFormats formats) {
    ArchiveBytes read = [&](uint64_t offset, void* buffer, size_t count) -> ssize_t {
        if (offset >= size) return 0;
        count = std::min<uint64_t>(count, size - offset);
        std::memcpy(buffer, data + offset, count);
        return ssize_t(count);
    };
    uint32_t directories = 1;
    bool ended = false;
    listFileSystemFrames(read, size, formats, [&](const std::string& frame) {
        require(!ended, "nothing comes after the end");
        std::string_view pending = frame;
        WorkerMessage message;
        std::string why;
        require(takeWorkerMessage(pending, message, why) == FrameResult::message && pending.empty(),
                "each frame is one message the program takes");
        if (message.type == 'E') ended = true;
        if (message.type != 'N') return true;
        FileSystemNode node;
        require(parseNode(message.payload, node, why), "an entry parses");
        require(node.parent < directories, "an entry's directory came before it");
        if (node.facts.kind == EntryKind::directory) ++directories;
        for (const FileRun& run : node.runs)
            require(run.fileOffset + run.length <= node.size, "a file's pieces lie within its size");
        return true;
    });
    require(ended, "a listing ends");
}

void readEveryFile(Volume& volume, VolumeDirectory& directory, int depth) {
    std::vector<VolumeEntry> entries;
    listDirectory(volume, directory, entries);
    for (const VolumeEntry& entry : entries) {
        if (entry.isDirectory) {
            VolumeDirectory child;
            require(depth < 10000, "the tree is no deeper than its entries");
            if (openSubdirectory(volume, directory, entry, child)) readEveryFile(volume, child, depth + 1);
            closeDirectory(volume, child);
            continue;
        }
        VolumeFile file;
        if (!openVolumeFile(volume, directory, entry, file)) continue;
        char buffer[4096];
        uint64_t at = 0;
        ssize_t n = 0;
        // Holes read as zeros: a few blocks of a big file are enough.
        while (at < 64 * 1024 && (n = readVolumeFile(volume, file, at, buffer, sizeof buffer)) > 0) at += uint64_t(n);
        require(n >= 0 || at < file.length, "a file reads to its end or fails");
        closeVolumeFile(volume, file);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = makeScratchDirectory();
    imagePath = scratch + "/disk.img";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    prepareVolumeReading(1 << 20);
    int lowest = lowestFreeDescriptor();
    checkListing(data, size, ArchiveFormats::fileSystem);
    checkListing(data, size, ArchiveFormats::partitions);
    writeBytes(imagePath, data, size);
    {
        Volume volume;
        VolumeDirectory root;
        if (openVolume(volume, imagePath) && openRootDirectory(volume, root)) readEveryFile(volume, root, 0);
        closeDirectory(volume, root);
    }
    require(lowestFreeDescriptor() == lowest, "every descriptor is given back");
    return 0;
}
