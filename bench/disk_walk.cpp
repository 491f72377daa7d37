// Reads a generated tree of 1,000,000 files as a typed path source and
// compares the time with du -s and find -printf on the same tree (warm cache).
// The tree is made once under /tmp (or $NELOX_BENCH_TREE) and reused.
//
//   bench_disk_walk [TREE]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bench_support.h"
#include "catalog/catalog_tree.h"
#include "scan/directory_walk.h"
#include "settings/settings.h"
#include "shell/memory.h"

namespace {

constexpr long targetFiles = 1000000;

struct Generator {
    std::mt19937 random{20240601};
    long files = 0;
    long directories = 0;
    int pick(int low, int high) { return low + int(random() % unsigned(high - low + 1)); }

    void make(const std::string& dir, int depth) {
        mkdir(dir.c_str(), 0755);
        ++directories;
        int count = pick(20, 200);
        for (int i = 0; i < count && files < targetFiles; ++i, ++files) {
            std::string name = dir + "/f" + std::to_string(i) + ".dat";
            int fd = open(name.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            if (fd < 0) continue;
            if (ftruncate(fd, pick(0, 100000)) != 0) perror("ftruncate");
            close(fd);
        }
        int subdirectories = depth < 3 ? pick(3, 6) : depth < 6 ? pick(0, 4) : 0;
        for (int i = 0; i < subdirectories && files < targetFiles; ++i)
            make(dir + "/d" + std::to_string(i), depth + 1);
    }
};

void generate(const std::string& tree) {
    std::string marker = tree + "/.complete";
    if (access(marker.c_str(), F_OK) == 0) return;
    std::printf("generating %ld files under %s ...\n", targetFiles, tree.c_str());
    Generator g;
    mkdir(tree.c_str(), 0755);
    for (int top = 0; g.files < targetFiles; ++top) g.make(tree + "/t" + std::to_string(top), 1);
    std::printf("  %ld files in %ld directories\n", g.files, g.directories);
    int fd = open(marker.c_str(), O_CREAT | O_WRONLY, 0644);
    close(fd);
}

long residentKilobytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f && std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    if (f) std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    const char* given = argc > 1 ? argv[1] : std::getenv("NELOX_BENCH_TREE");
    std::string tree = given ? given : "/tmp/nelox-bench-tree";
    generate(tree);

    runProgram({"du", "-s", tree});  // warm the cache
    double du = runProgram({"du", "-s", tree}).seconds;
    double find = runProgram({"find", tree, "-printf", "%s %T@ %p\\n"}).seconds;

    settings = builtInSettings();
    memoryBudget = int64_t(1) << 40;
    newCatalog();
    long before = residentKilobytes();
    pathSource = true;
    CatalogNode* volume = newNode();
    auto start = std::chrono::steady_clock::now();
    bool ok = readVolume(volume, tree);
    double read = secondsSince(start);
    closeScanVolume();
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    long entries = countNodes(volume);

    std::printf("entries (nodes read): %ld%s\n", entries, ok ? "" : "  (read FAILED)");
    std::printf("du -s:        %.3f s  %.2f us/entry\n", du, du * 1e6 / double(entries));
    std::printf("find -printf: %.3f s  %.2f us/entry\n", find, find * 1e6 / double(entries));
    std::printf("nelox read:   %.3f s  %.2f us/entry  (%.2fx du)\n", read, read * 1e6 / double(entries), read / du);
    std::printf("peak RSS:     %ld KB total, %.0f bytes/entry; grown while reading %.0f bytes/entry\n",
                usage.ru_maxrss, usage.ru_maxrss * 1024.0 / double(entries),
                (usage.ru_maxrss - before) * 1024.0 / double(entries));
    freeDetachedSubtree(volume);
    return ok ? 0 : 1;
}
