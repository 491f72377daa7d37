// A read of a 100,000-file tree with sample checksums against the same read
// without checksums (warm cache), and with full ones for scale, in rounds
// that interleave the three so that a busy machine slows all alike. Most
// files are small (read whole in either mode); a few are large, written
// only at their ends, where a sample reads. The tree is made once under
// /tmp (or TREE) and reused.
//
//   bench_sample_hash_read [TREE]      ($NELOX_BENCH_ROUNDS rounds, default 3)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "bench_support.h"
#include "catalog/content_copies.h"
#include "catalog/entry_details.h"
#include "platform/archive_worker.h"
#include "scan/content_hashing.h"
#include "scan/directory_walk.h"

namespace {

constexpr long targetFiles = 100000;
constexpr int filesPerDirectory = 100;

// 85 % up to 8 KiB, 12 % up to 128 KiB, 3 % from 128 KiB to 4 MiB.
uint64_t pickSize(std::mt19937_64& random) {
    unsigned kind = unsigned(random() % 100);
    if (kind < 85) return random() % (8 << 10);
    if (kind < 97) return (8 << 10) + random() % (120 << 10);
    return (128 << 10) + random() % ((4u << 20) - (128 << 10));
}

// Real bytes where a sample reads them: all of a small file, both 64 KiB
// ends of a large one (its middle a hole).
void writeFile(const std::string& path, uint64_t size, std::mt19937_64& random) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) return;
    std::vector<uint64_t> bytes(std::min<uint64_t>(size, 2 * sampleBytes) / 8 + 1);
    for (uint64_t& b : bytes) b = random();
    const char* data = reinterpret_cast<const char*>(bytes.data());
    if (size <= 2 * sampleBytes) {
        if (::write(fd, data, size) != ssize_t(size)) perror("write");
    } else {
        if (::pwrite(fd, data, sampleBytes, 0) != ssize_t(sampleBytes) ||
            ::pwrite(fd, data + sampleBytes, sampleBytes, off_t(size - sampleBytes)) != ssize_t(sampleBytes))
            perror("pwrite");
    }
    close(fd);
}

void generate(const std::string& tree) {
    std::string marker = tree + "/.complete";
    if (access(marker.c_str(), F_OK) == 0) return;
    std::printf("generating %ld files under %s ...\n", targetFiles, tree.c_str());
    std::mt19937_64 random(20261225);
    mkdir(tree.c_str(), 0755);
    for (long n = 0; n < targetFiles; n += filesPerDirectory) {
        std::string dir = tree + "/d" + std::to_string(n / filesPerDirectory / 32);
        mkdir(dir.c_str(), 0755);
        dir += "/s" + std::to_string(n / filesPerDirectory % 32);
        mkdir(dir.c_str(), 0755);
        for (int i = 0; i < filesPerDirectory; ++i) writeFile(dir + "/f" + std::to_string(i), pickSize(random), random);
    }
    close(open(marker.c_str(), O_CREAT | O_WRONLY, 0644));
}

struct Read {
    double seconds = 0;
    double cpuSeconds = 0;
    long entries = 0;
    long hashed = 0;
    bool ok = false;
};

long countChecksums(const CatalogNode* node) {
    long n = 0;
    for (const CatalogNode* c = node->firstChild; c; c = c->next) {
        if (checksumOf(detailFields(c, DetailTable::checksums)).kind != HashMode::off) ++n;
        n += countChecksums(c);
    }
    return n;
}

Read readTree(const std::string& tree, HashMode mode) {
    readHashMode = mode;
    pathSource = true;
    Read read;
    CatalogNode* volume = newNode();
    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    auto start = std::chrono::steady_clock::now();
    read.ok = readVolume(volume, tree) == VolumeRead::read;
    read.seconds = secondsSince(start);
    getrusage(RUSAGE_SELF, &after);
    read.cpuSeconds = cpuSecondsOf(after) - cpuSecondsOf(before);
    closeScanVolume();
    read.entries = countNodes(volume);
    read.hashed = countChecksums(volume);
    freeDetachedSubtree(volume);
    return read;
}

}  // namespace

int main(int argc, char** argv) {
    if (isArchiveWorker(argc, argv)) return runArchiveWorker();
    std::string tree = argc > 1 ? argv[1] : "/tmp/nelox-bench-sample-tree";
    const char* roundsText = std::getenv("NELOX_BENCH_ROUNDS");
    int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 3;
    generate(tree);
    resetSettings();
    settings.archiveRead = false;
    memoryBudget = int64_t(1) << 40;
    newCatalog();
    std::printf("helper threads %d, load average %s\n", walkThreads, machineLoad().c_str());
    readTree(tree, HashMode::full);  // warms every byte a read takes
    std::vector<double> plain, sample, full, ratio, cpuRatio;
    long entries = 0, hashed = 0;
    bool ok = true;
    std::printf("round   no checksums    sample      full    sample / none   (CPU: none, sample, full)\n");
    for (int round = 1; round <= rounds; ++round) {
        Read none = readTree(tree, HashMode::off);
        Read sampled = readTree(tree, HashMode::sample);
        Read whole = readTree(tree, HashMode::full);
        plain.push_back(none.seconds);
        sample.push_back(sampled.seconds);
        full.push_back(whole.seconds);
        ratio.push_back(sampled.seconds / none.seconds);
        cpuRatio.push_back(sampled.cpuSeconds / none.cpuSeconds);
        entries = none.entries;
        hashed = sampled.hashed;
        ok = ok && none.ok && sampled.ok && whole.ok && none.hashed == 0 && whole.hashed == sampled.hashed;
        std::printf("%5d  %10.3f s %9.3f s %9.3f s %10.2fx     (%.3f s, %.3f s, %.3f s)\n", round, none.seconds,
                    sampled.seconds, whole.seconds, ratio.back(), none.cpuSeconds, sampled.cpuSeconds,
                    whole.cpuSeconds);
    }
    std::printf("median %9.3f s %9.3f s %9.3f s %10.2fx   (CPU ratio %.2fx; goal at most 1.5x: %s)\n", median(plain),
                median(sample), median(full), median(ratio), median(cpuRatio), median(ratio) <= 1.5 ? "met" : "missed");
    std::printf("entries %ld, files with a checksum %ld%s\n", entries, hashed, ok ? "" : "  (a read FAILED)");
    std::printf("load average at the end: %s\n", machineLoad().c_str());
    resetContentHashing();
    return ok ? 0 : 1;
}
