// What reading archives in worker processes costs against reading them in
// the program, the same reading otherwise (warm cache, best of several runs,
// the two modes taken in turn):
//   bench_archive_sandbox [WORKDIR]       a zip of 100,000 members (target <= 1.1)
//   bench_archive_sandbox tree DIR [RUNS] a whole tree with archives on, e.g. one
//                                         made by gen_tree.py (target <= 1.1)
//   bench_archive_sandbox once sandboxed|in-process DIR
//                                         one reading of DIR, to be timed from outside
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/memory.h"
#include "base/settings.h"
#include "bench_support.h"
#include "catalog/catalog_tree.h"
#include "platform/archive_pool.h"
#include "platform/archive_worker.h"
#include "platform/clock.h"
#include "scan/directory_walk.h"

namespace {

struct Reading {
    double seconds = 0;
    long nodes = 0;
};

Reading readOnce(const std::string& source, ArchiveReadMode mode) {
    archiveReadMode = mode;
    newCatalog();
    pathSource = true;
    CatalogNode* volume = newNode();
    auto start = std::chrono::steady_clock::now();
    bool ok = readVolume(volume, source) == VolumeRead::read;
    Reading r{secondsSince(start), ok ? countNodes(volume) : -1};
    closeScanVolume();
    freeDetachedSubtree(volume);
    return r;
}

void compare(const char* what, const std::string& source, int runs) {
    Reading worker{1e9, 0}, inProcess{1e9, 0};
    readOnce(source, ArchiveReadMode::sandboxed);  // starts the worker and warms the cache
    for (int i = 0; i < runs; ++i) {
        Reading a = readOnce(source, ArchiveReadMode::sandboxed), b = readOnce(source, ArchiveReadMode::inProcess);
        if (a.seconds < worker.seconds) worker = a;
        if (b.seconds < inProcess.seconds) inProcess = b;
    }
    std::printf("%-24s sandboxed %9.1f ms (%ld nodes)   in-process %9.1f ms (%ld nodes)   ratio %.3f (target <= 1.1)\n",
                what, worker.seconds * 1e3, worker.nodes, inProcess.seconds * 1e3, inProcess.nodes,
                worker.seconds / inProcess.seconds);
}

void writeFileOf(const std::string& path, size_t bytes) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    std::string content(bytes, 'x');
    if (write(fd, content.data(), content.size()) < 0) perror("write");
    close(fd);
}

std::string zipOf100kMembers(const std::string& dir) {
    std::string zipDir = dir + "/zip", zip = zipDir + "/members.zip", tree = dir + "/tree100k";
    if (access(zip.c_str(), R_OK) == 0) return zipDir;
    mkdir(dir.c_str(), 0755);
    mkdir(zipDir.c_str(), 0755);
    mkdir(tree.c_str(), 0755);
    for (int d = 0; d < 100; ++d) {
        std::string sub = tree + "/directory " + std::to_string(d);
        mkdir(sub.c_str(), 0755);
        for (int f = 0; f < 1000; ++f) writeFileOf(sub + "/file number " + std::to_string(f) + ".txt", size_t(f % 7));
    }
    runProgram({"sh", "-c", "cd '" + tree + "' && zip -q -r -0 '" + zip + "' ."}, true);
    return zipDir;
}

}  // namespace

int main(int argc, char** argv) {
    if (isArchiveWorker(argc, argv)) return runArchiveWorker();  // its own archive reader
    resetSettings();
    settings.archiveRead = true;
    memoryBudget = int64_t(1) << 40;
    readTimeZoneOnce();  // as the program does at start-up
    if (argc == 4 && std::strcmp(argv[1], "once") == 0) {
        bool inProcess = std::strcmp(argv[2], "in-process") == 0;
        Reading r = readOnce(argv[3], inProcess ? ArchiveReadMode::inProcess : ArchiveReadMode::sandboxed);
        std::printf("%s: %.1f ms, %ld nodes\n", argv[2], r.seconds * 1e3, r.nodes);
        return r.nodes < 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "tree") == 0) {
        compare("tree with archives", argv[2], argc > 3 ? std::atoi(argv[3]) : 3);
        return 0;
    }
    compare("zip, 100,000 members", zipOf100kMembers(argc > 1 ? argv[1] : "/tmp/nelox-bench-sandbox"), 5);
    return 0;
}
