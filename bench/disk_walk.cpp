// Reads a generated tree of 1,000,000 files as a typed path source and
// compares the time with du -s and find -printf on the same tree (warm
// cache), in several rounds that interleave the commands so that a busy
// machine slows all of them alike. Each round reads the tree with the
// helper threads of the walk and without them and checks that both give
// the same catalog. The tree is made once under /tmp (or $NELOX_BENCH_TREE)
// and reused.
//
//   bench_disk_walk [TREE]      ($NELOX_BENCH_ROUNDS rounds, default 5;
//                                $NELOX_BENCH_HELPERS threads instead of the default)
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "bench_support.h"
#include "catalog/catalog_tree.h"
#include "platform/archive_worker.h"
#include "scan/directory_walk.h"
#include "scan/walk_read_ahead.h"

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
        for (int i = 0; i < subdirectories && files < targetFiles; ++i) make(dir + "/d" + std::to_string(i), depth + 1);
    }
};

// A directory that exists is taken as it is (the tree of gen_tree.py, say).
void generate(const std::string& tree) {
    std::string marker = tree + "/.complete";
    struct stat st;
    if (access(marker.c_str(), F_OK) == 0 || (stat(tree.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return;
    std::printf("generating %ld files under %s ...\n", targetFiles, tree.c_str());
    Generator g;
    mkdir(tree.c_str(), 0755);
    for (int top = 0; g.files < targetFiles; ++top) g.make(tree + "/t" + std::to_string(top), 1);
    std::printf("  %ld files in %ld directories\n", g.files, g.directories);
    int fd = open(marker.c_str(), O_CREAT | O_WRONLY, 0644);
    close(fd);
}

// Wall time of a comparison command.
double timeCommand(std::vector<std::string> args) { return runProgram(std::move(args)).seconds; }

// Everything the catalog holds, in list order, folded into one number.
void fingerprint(const CatalogNode* node, uint64_t& hash) {
    auto mix = [&](const void* data, size_t length) {
        auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 1099511628211ULL;
    };
    for (const CatalogNode* c = node->firstChild; c; c = c->next) {
        mix(c->name.data(), c->name.size());
        mix(&c->attr, sizeof c->attr);
        mix(&c->size, sizeof c->size);
        mix(&c->date, sizeof c->date);
        if (c->comment) {
            mix(c->comment->data(), c->comment->size());
            mix("", 1);  // a comment, even an empty one, differs from none
        }
        mix("(", 1);
        fingerprint(c, hash);
        mix(")", 1);
    }
}

struct Read {
    double seconds = 0;
    long entries = 0;
    uint64_t hash = 14695981039346656037ULL;
    bool ok = false;
    ReadAheadCounts counts;
};

Read readTree(const std::string& tree, int threads) {
    walkThreads = threads;
    pathSource = true;
    Read read;
    CatalogNode* volume = newNode();
    auto start = std::chrono::steady_clock::now();
    read.ok = readVolume(volume, tree) == VolumeRead::read;
    read.seconds = secondsSince(start);
    read.counts = readAheadCounts();
    closeScanVolume();
    read.entries = countNodes(volume);
    fingerprint(volume, read.hash);
    freeDetachedSubtree(volume);
    return read;
}

}  // namespace

int main(int argc, char** argv) {
    if (isArchiveWorker(argc, argv)) return runArchiveWorker();  // its own archive reader
    const char* given = argc > 1 ? argv[1] : std::getenv("NELOX_BENCH_TREE");
    std::string tree = given ? given : "/tmp/nelox-bench-tree";
    const char* roundsText = std::getenv("NELOX_BENCH_ROUNDS");
    int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 5;
    generate(tree);

    resetSettings();
    memoryBudget = int64_t(1) << 40;
    newCatalog();
    const char* helpersText = std::getenv("NELOX_BENCH_HELPERS");
    int helpers = helpersText ? std::max(0, std::atoi(helpersText)) : walkThreads;
    cpu_set_t usable;
    int cores = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 0;
    std::printf("cores %u (usable %d), helper threads %d, load average %s\n", std::thread::hardware_concurrency(),
                cores, helpers, machineLoad().c_str());
    timeCommand({"du", "-s", tree});  // warm the cache

    std::vector<double> du, find, threaded, sequential, ratio;
    long entries = 0;
    long peakKilobytes = 0;
    bool same = true, ok = true;
    std::printf("round      du -s   find -printf   read (helpers)   read (alone)   ratio to du\n");
    for (int round = 1; round <= rounds; ++round) {
        du.push_back(timeCommand({"du", "-s", tree}));
        find.push_back(timeCommand({"find", tree, "-printf", "%s %T@ %p\\n"}));
        Read withHelpers = readTree(tree, helpers);
        if (round == 1) {
            // The first read of the process: its peak is the walk's own.
            struct rusage usage;
            getrusage(RUSAGE_SELF, &usage);
            peakKilobytes = usage.ru_maxrss;
        }
        Read alone = readTree(tree, 0);
        threaded.push_back(withHelpers.seconds);
        sequential.push_back(alone.seconds);
        ratio.push_back(withHelpers.seconds / du.back());
        entries = withHelpers.entries;
        same = same && withHelpers.hash == alone.hash && withHelpers.entries == alone.entries;
        ok = ok && withHelpers.ok && alone.ok;
        std::printf(
            "%5d  %8.3f s  %10.3f s  %12.3f s  %11.3f s  %8.2fx   (ahead %ld, handed back %ld, walk first %ld)\n",
            round, du.back(), find.back(), withHelpers.seconds, alone.seconds, ratio.back(),
            withHelpers.counts.listedAhead, withHelpers.counts.handedBack, withHelpers.counts.notBegun);
    }
    std::printf("median %8.3f s  %10.3f s  %12.3f s  %11.3f s  %8.2fx  (alone %.2fx du)\n", median(du), median(find),
                median(threaded), median(sequential), median(ratio), median(sequential) / median(du));
    std::printf("entries (nodes read): %ld%s; catalogs with and without helpers %s\n", entries,
                ok ? "" : "  (read FAILED)", same ? "identical" : "DIFFER");
    std::printf("per entry: du %.2f us, read with helpers %.2f us\n", median(du) * 1e6 / double(entries),
                median(threaded) * 1e6 / double(entries));
    std::printf("peak RSS after the first read: %ld KB, %.0f bytes/entry\n", peakKilobytes,
                peakKilobytes * 1024.0 / double(entries));
    std::printf("load average at the end: %s\n", machineLoad().c_str());
    return ok && same ? 0 : 1;
}
