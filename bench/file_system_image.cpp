// Reads an ext4 image of 100,000 files in 100 directories (mkfs.ext4 -d from
// a tree written here), as the disk scan reads it (readVolume: the worker's
// listing through The Sleuth Kit, then the catalog), against `fls -r -p` on
// the same image and against mounting it and running
// `find -printf '%s %T@ %p\n'` (mount time included; skipped where the
// machine cannot mount a loop device). Warm cache, best of several runs.
//
//   bench_file_system_image [WORKDIR]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "bench_support.h"
#include "catalog/catalog_tree.h"
#include "platform/archive_worker.h"
#include "scan/directory_walk.h"

namespace {

constexpr int directories = 100;
constexpr int filesPerDirectory = 1000;
constexpr int runs = 5;

void makeTree(const std::string& root) {
    mkdir(root.c_str(), 0755);
    for (int d = 0; d < directories; ++d) {
        std::string sub = root + "/directory " + std::to_string(d);
        mkdir(sub.c_str(), 0755);
        for (int f = 0; f < filesPerDirectory; ++f) {
            std::string name = sub + "/file number " + std::to_string(f) + ".dat";
            int fd = open(name.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            std::string content(size_t(f % 7) * 100, 'x');
            if (write(fd, content.data(), content.size()) < 0) perror("write");
            close(fd);
        }
    }
}

double bestOf(std::vector<std::string> args) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        ProgramRun r = runProgram(args, true);
        if (r.status != 0) return -1;
        best = std::min(best, r.seconds);
    }
    return best;
}

double scan(const std::string& image, long& nodes) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        newCatalog();
        pathSource = true;
        CatalogNode* volume = newNode();
        auto start = std::chrono::steady_clock::now();
        bool ok = readVolume(volume, image) == VolumeRead::read;
        best = std::min(best, secondsSince(start));
        closeScanVolume();
        nodes = ok ? countNodes(volume) : -1;
        freeDetachedSubtree(volume);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (isArchiveWorker(argc, argv)) return runArchiveWorker();  // its own reader of images
    std::string dir = argc > 1 ? argv[1] : "/tmp/nelox-bench-fs";
    mkdir(dir.c_str(), 0755);
    resetSettings();
    memoryBudget = int64_t(1) << 40;
    walkThreads = 0;

    std::string tree = dir + "/tree", image = dir + "/ext4.img", mnt = dir + "/mnt";
    runProgram({"rm", "-rf", tree, image}, true);
    makeTree(tree);
    runProgram({"truncate", "-s", "1G", image}, true);
    if (runProgram({"mkfs.ext4", "-q", "-N", "120000", "-d", tree, image}, true).status != 0) {
        std::printf("mkfs.ext4 -d failed\n");
        return 1;
    }
    runProgram({"rm", "-rf", tree}, true);

    long nodes = 0;
    double nelox = scan(image, nodes);
    double fls = bestOf({"fls", "-r", "-p", image});
    std::printf("ext4, %d files: nelox %.3f s (%ld nodes); fls -r -p %.3f s: %.2fx (at most 1.5x)\n",
                directories * filesPerDirectory, nelox, nodes, fls, nelox / fls);
    mkdir(mnt.c_str(), 0755);
    std::string mountAndFind = "mount -o loop,ro '" + image + "' '" + mnt + "' && find '" + mnt +
                               "' -printf '%s %T@ %p\\n' >/dev/null; s=$?; umount '" + mnt + "'; exit $s";
    double found = bestOf({"sh", "-c", mountAndFind});
    if (found < 0)
        std::printf("mount + find: skipped, a loop device cannot be mounted here\n");
    else
        std::printf("mount + find -printf %.3f s: %.2fx (at most 1.0x)\n", found, nelox / found);
    if (!std::getenv("NELOX_BENCH_KEEP")) unlink(image.c_str());
    return 0;
}
