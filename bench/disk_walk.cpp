// Reads a generated tree of 1,000,000 files as a typed path source and
// compares the time with gdu -n -p and du -s on the same tree (warm cache),
// in several rounds that interleave the commands so that a busy machine
// slows all of them alike. Each round reads the tree with the default
// settings (archive reading on) and with archive reading off; the first
// round also reads it without helper threads and checks that all give the
// same catalog. Wall and CPU (user+system) times are printed: on a shared
// machine the CPU figures swing less. The tree is made once under /tmp (or
// $NELOX_BENCH_TREE) and reused; the gen_tree.py tree can be given.
//
//   bench_disk_walk [TREE]      ($NELOX_BENCH_ROUNDS rounds, default 5;
//                                $NELOX_BENCH_HELPERS threads instead of the default;
//                                $NELOX_BENCH_PROFILE=N: only N default reads, for perf)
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
    double cpuSeconds = 0;
    long entries = 0;
    uint64_t hash = 14695981039346656037ULL;
    bool ok = false;
    ReadAheadCounts counts;
};

double processCpuSeconds() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return cpuSecondsOf(usage);
}

Read readTree(const std::string& tree, int threads, bool archives) {
    walkThreads = threads;
    settings.archiveRead = archives;
    pathSource = true;
    Read read;
    CatalogNode* volume = newNode();
    double cpuBefore = processCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    read.ok = readVolume(volume, tree) == VolumeRead::read;
    read.seconds = secondsSince(start);
    read.cpuSeconds = processCpuSeconds() - cpuBefore;
    read.counts = readAheadCounts();
    closeScanVolume();
    read.entries = countNodes(volume);
    fingerprint(volume, read.hash);
    freeDetachedSubtree(volume);
    settings.archiveRead = true;
    return read;
}

// Wall and CPU times of one kind of run over the rounds.
struct Series {
    std::vector<double> wall, cpu;
    void add(double seconds, double cpuSeconds) {
        wall.push_back(seconds);
        cpu.push_back(cpuSeconds);
    }
    void add(const ProgramRun& run) { add(run.seconds, run.cpuSeconds); }
    void add(const Read& read) { add(read.seconds, read.cpuSeconds); }
};

void printRatio(const char* what, const Series& mine, const Series& theirs, double goal) {
    double wall = median(mine.wall) / median(theirs.wall);
    std::printf("%-34s %6.2fx wall, %6.2fx CPU   (goal at most %.1fx: %s)\n", what, wall,
                median(mine.cpu) / median(theirs.cpu), goal, wall <= goal ? "met" : "missed");
}

int profileOnly(const std::string& tree, int helpers, int reads) {
    for (int i = 0; i < reads; ++i) {
        Read read = readTree(tree, helpers, true);
        std::printf("read %d: %.3f s, CPU %.3f s, %ld entries, fingerprint %016llx\n", i + 1, read.seconds,
                    read.cpuSeconds, read.entries, static_cast<unsigned long long>(read.hash));
    }
    return 0;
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
    if (const char* profile = std::getenv("NELOX_BENCH_PROFILE"))
        return profileOnly(tree, helpers, std::max(1, std::atoi(profile)));
    cpu_set_t usable;
    int cores = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 0;
    std::printf("cores %u (usable %d), helper threads %d, load average %s\n", std::thread::hardware_concurrency(),
                cores, helpers, machineLoad().c_str());
    bool haveGdu = runProgram({"gdu", "--version"}, true).status == 0;
    runProgram({"du", "-s", tree});  // warm the cache

    Series gdu, du, withArchives, withoutArchives;
    long entries = 0;
    long peakKilobytes = 0;
    bool same = true, ok = true;
    uint64_t fingerprintOfFirst = 0;
    std::printf("round   gdu -n -p      du -s   read (default)   archives off   (wall / CPU seconds)\n");
    for (int round = 1; round <= rounds; ++round) {
        if (haveGdu) gdu.add(runProgram({"gdu", "-n", "-p", tree}));
        du.add(runProgram({"du", "-s", tree}));
        Read read = readTree(tree, helpers, true);
        if (round == 1) {
            // The first read of the process: its peak is the walk's own.
            struct rusage usage;
            getrusage(RUSAGE_SELF, &usage);
            peakKilobytes = usage.ru_maxrss;
        }
        Read plain = readTree(tree, helpers, false);
        withArchives.add(read);
        withoutArchives.add(plain);
        entries = read.entries;
        ok = ok && read.ok && plain.ok;
        if (round == 1) {
            fingerprintOfFirst = read.hash;
            Read alone = readTree(tree, 0, true);
            same = read.hash == alone.hash && read.entries == alone.entries && alone.ok;
        }
        std::printf(
            "%5d  %5.3f/%5.3f  %5.3f/%5.3f  %6.3f/%6.3f  %6.3f/%6.3f   (ahead %ld, handed back %ld, walk first %ld)\n",
            round, haveGdu ? gdu.wall.back() : 0.0, haveGdu ? gdu.cpu.back() : 0.0, du.wall.back(), du.cpu.back(),
            read.seconds, read.cpuSeconds, plain.seconds, plain.cpuSeconds, read.counts.listedAhead,
            read.counts.handedBack, read.counts.notBegun);
    }
    std::printf("median %5.3f/%5.3f  %5.3f/%5.3f  %6.3f/%6.3f  %6.3f/%6.3f\n", median(gdu.wall), median(gdu.cpu),
                median(du.wall), median(du.cpu), median(withArchives.wall), median(withArchives.cpu),
                median(withoutArchives.wall), median(withoutArchives.cpu));
    if (haveGdu) {
        printRatio("read (default) / gdu -n -p:", withArchives, gdu, 1.0);
        printRatio("read (archives off) / gdu -n -p:", withoutArchives, gdu, 0.8);
    } else {
        std::printf("gdu not found: no ratio to it\n");
    }
    printRatio("read (default) / du -s:", withArchives, du, 1.0);
    std::printf("entries (nodes read): %ld%s; catalogs with and without helpers %s (fingerprint %016llx)\n", entries,
                ok ? "" : "  (read FAILED)", same ? "identical" : "DIFFER",
                static_cast<unsigned long long>(fingerprintOfFirst));
    double perEntry = peakKilobytes * 1024.0 / double(entries);
    std::printf("peak RSS after the first read: %ld KB, %.0f bytes/entry (goal at most 64: %s)\n", peakKilobytes,
                perEntry, perEntry <= 64 ? "met" : "missed");
    std::printf("load average at the end: %s\n", machineLoad().c_str());
    return ok && same ? 0 : 1;
}
