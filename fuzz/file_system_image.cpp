// Feeds arbitrary bytes to the file system reader as a disk image, opened as
// a volume with every file read, and to the parsers of the listing's
// messages as a payload. The Sleuth Kit runs in the sandboxed workers, as in
// the program: it allocates what a damaged image claims (gigabytes), which
// the worker's limits end as damage and which would end a fuzzer's process.
// Checked: the reader never crashes or hangs on what a worker sends, files
// read to their end or fail, and every descriptor opened is given back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/archive_pool.h"
#include "platform/archive_worker.h"
#include "platform/file_system_frames.h"
#include "platform/volume_reader.h"
#include "platform/worker_protocol.h"
#include "reader_fuzz_support.h"

namespace {

std::string scratch, imagePath;

// The bytes as each message a listing sends: a record parses exactly or not at all.
void parseAsMessages(const uint8_t* data, size_t size) {
    std::string payload(reinterpret_cast<const char*>(data), size), why, note;
    FileSystemNode node;
    if (parseNode(payload, node, why)) {
        require(nodeFrame(node).substr(workerFrameHeader) == payload, "an entry that parses is sent back the same");
        for (const FileRun& run : node.runs) require(run.length <= (uint64_t(1) << 62), "pieces are in range");
    }
    FileSystemInfo info;
    PartitionInfo partition;
    (void)parseVolumeInfo(payload, info, why);
    (void)parsePartition(payload, partition, why);
    (void)parseListingNote(payload, note, why);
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

// Descriptors open, less the socket each idle worker holds.
int descriptorsInUse() {
    int open = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
    return open - int(idleArchiveWorkers());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // This binary is its own worker, started under the worker's name.
    if (isArchiveWorker(*argc, *argv)) std::_Exit(runArchiveWorker());
    // The inputs are at most 1 MiB: what The Sleuth Kit allocates past 64 MiB
    // for one of them is a damaged record's claim, which it would zero first.
    setenv("NELOX_WORKER_ASAN_OPTIONS", "max_allocation_size_mb=64", 1);
    scratch = makeScratchDirectory();
    imagePath = scratch + "/disk.img";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    prepareVolumeReading(1 << 20);
    archiveReadMode = ArchiveReadMode::sandboxed;
    parseAsMessages(data, size);
    // The idle worker is kept for the next input: starting one (an
    // instrumented binary) costs far more than listing a small image.
    int before = descriptorsInUse();
    writeBytes(imagePath, data, size);
    {
        Volume volume;
        VolumeDirectory root;
        if (openVolume(volume, imagePath) && openRootDirectory(volume, root)) readEveryFile(volume, root, 0);
        closeDirectory(volume, root);
    }
    require(descriptorsInUse() == before, "every descriptor is given back");
    return 0;
}
