// What the details cost a read of a real tree and its first save: the tree
// (the 1,009,071 entries of /work/shared/bench/gen_tree.py 1000000, or any
// directory) read with the entries' facts kept and without, in rounds that
// interleave the two so that a busy machine slows both alike; the memory the
// kept facts take per entry; and the first save after a read (catalog file
// and details store) against the catalog file alone and against a save of
// the same catalog once its store is there.
//
//   bench_read_details TREE     ($NELOX_BENCH_ROUNDS rounds, default 5)
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "bench_support.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_tree.h"
#include "catalog/entry_details.h"
#include "platform/archive_worker.h"
#include "scan/directory_walk.h"

namespace {

using Clock = std::chrono::steady_clock;

// Heap blocks and the blocks mapped for large allocations.
size_t heapInUse() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

template <class Work>
double timed(Work work) {
    auto start = Clock::now();
    work();
    return secondsSince(start);
}

// Processor time of the process (the walk's helper threads included): on a
// busy machine it varies less than the wall time does.
double processorSeconds() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A fresh catalog with the tree read into it as volume TREE; the wall time
// of the read, and its processor time in *cpu.
double readIntoCatalog(const std::string& tree, bool keepFacts, long* entries, double* cpu = nullptr) {
    newCatalog();
    entryFactsKept = keepFacts;
    pathSource = true;
    CatalogNode* volume = newNode();
    double cpuBefore = processorSeconds();
    double seconds = timed([&] {
        if (readVolume(volume, tree) != VolumeRead::read) std::fprintf(stderr, "the read failed\n");
    });
    if (cpu) *cpu = processorSeconds() - cpuBefore;
    closeScanVolume();
    volume->name = "TREE:";
    insertChild(volume, catalogRoot);
    *entries = countNodes(volume);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (isArchiveWorker(argc, argv)) return runArchiveWorker();
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_read_details TREE\n");
        return 2;
    }
    std::string tree = argv[1];
    const char* roundsText = std::getenv("NELOX_BENCH_ROUNDS");
    int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 5;
    resetSettings();
    memoryBudget = int64_t(1) << 40;
    std::string dir = (std::filesystem::temp_directory_path() / "nelox-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) return 1;
    std::printf("load average at the start: %s\n", machineLoad().c_str());

    long entries = 0;
    readIntoCatalog(tree, true, &entries);  // warms the cache
    std::vector<double> with, without, cpuWith, cpuWithout;
    std::printf("round   with facts   without   ratio   processor: with   without   ratio\n");
    for (int round = 1; round <= rounds; ++round) {
        double cpu = 0;
        with.push_back(readIntoCatalog(tree, true, &entries, &cpu));
        cpuWith.push_back(cpu);
        without.push_back(readIntoCatalog(tree, false, &entries, &cpu));
        cpuWithout.push_back(cpu);
        std::printf("%5d  %9.3f s  %7.3f s  %5.2fx  %14.3f s  %6.3f s  %5.2fx\n", round, with.back(), without.back(),
                    with.back() / without.back(), cpuWith.back(), cpuWithout.back(),
                    cpuWith.back() / cpuWithout.back());
    }
    std::printf("median %8.3f s  %7.3f s  %5.2fx  %14.3f s  %6.3f s  %5.2fx   (%ld entries)\n", median(with),
                median(without), median(with) / median(without), median(cpuWith), median(cpuWithout),
                median(cpuWith) / median(cpuWithout), entries);

    // What the kept facts take: the heap after a read with them and without.
    readIntoCatalog(tree, false, &entries);
    size_t heapWithout = heapInUse();
    readIntoCatalog(tree, true, &entries);
    size_t heapWith = heapInUse();
    std::printf("memory of the facts: %.1f bytes an entry\n",
                (double(heapWith) - double(heapWithout)) / double(entries));

    // The first save after a read, then a save of the same catalog again.
    std::string plain = dir + "/PLAIN.CAT", detailed = dir + "/DETAILS.CAT";
    readIntoCatalog(tree, true, &entries);
    double catalogOnly = timed([&] { writeCatalogFile(plain, catalogRoot); });
    // As a user's save runs: the store's rows written beside the catalog file.
    double firstSave = timed([&] {
        saveCatalogAndDetails(detailed, catalogRoot, [&] { return writeCatalogFile(detailed, catalogRoot).ok(); });
    });
    double laterSave = timed([&] {
        writeCatalogFile(detailed, catalogRoot);
        saveDetailsStore(detailed, catalogRoot);
    });
    std::printf("first save after the read: %.3f s (catalog file alone %.3f s: %.2fx; a later save %.3f s)\n",
                firstSave, catalogOnly, firstSave / catalogOnly, laterSave);
    std::printf("store %.1f MB for %ld entries\n", double(std::filesystem::file_size(detailsStorePath(detailed))) / 1e6,
                entries);
    std::printf("load average at the end: %s\n", machineLoad().c_str());
    std::filesystem::remove_all(dir);
    return 0;
}
