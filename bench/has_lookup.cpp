// Copies by content in a catalog of 1,000,000 files with full checksums (20
// volumes of 500 directories of 100 files; a tenth of them copies of files
// on other volumes): `--has` of 10,000 local files, half of them
// catalogued, split into the hashing and the lookup beyond it, and
// `--duplicates --by content`. In this process (catalog saved, its store
// attached, as the command line has it) and as runs of the nelox binary
// beside this one, with a --find that finds nothing for the load alone.
// Best of three runs each; the load average is printed.
//
//   bench_has_lookup
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "bench_support.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_query.h"
#include "catalog/content_copies.h"
#include "catalog/entry_details.h"
#include "platform/local_hashing.h"
#include "scan/directory_walk.h"

namespace {

constexpr int volumes = 20, directories = 500, filesPerDirectory = 100;
constexpr int localFiles = 10000;

std::string numbered(const char* prefix, int n, int width, const char* suffix = "") {
    char text[64];
    std::snprintf(text, sizeof text, "%s%0*d%s", prefix, width, n, suffix);
    return text;
}

std::string randomHex(std::mt19937_64& random) {
    char hex[33];
    std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random()));
    return hex;
}

// Files of 1 to 4 KiB of random bytes, with their full checksums.
std::vector<LocalFile> makeLocalFiles(const std::string& dir) {
    std::filesystem::create_directories(dir);
    std::mt19937_64 random(5);
    for (int i = 0; i < localFiles; ++i) {
        std::vector<uint64_t> bytes(128 + random() % 384);
        for (uint64_t& b : bytes) b = random();
        int fd = open((dir + "/" + numbered("local", i, 5)).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (::write(fd, bytes.data(), bytes.size() * 8) < 0) perror("write");
        close(fd);
    }
    return hashLocalPaths({dir}, HashMode::full, std::max(1, walkThreads));
}

// The catalog; every other local file has a copy on some volume.
long buildCatalog(const std::vector<LocalFile>& local) {
    std::mt19937_64 random(12345);
    std::vector<std::string> shared(directories * filesPerDirectory / 10);
    for (std::string& hex : shared) hex = randomHex(random);
    long entries = 0;
    size_t planted = 0;
    for (int v = 1; v <= volumes; ++v) {
        std::string volumeName = numbered("VOL", v, 2, ":");
        CatalogNode* volume = newNode(volumeName);
        volume->attr = 0x18;
        insertChild(volume, catalogRoot);
        VolumeFacts read;  // as a reading notes it, so that the store keeps its rows
        read.fileSystem = "ext4";
        read.readFrom = "/bench/" + volumeName;
        noteVolumeFacts(volume, read);
        for (int d = 1; d <= directories; ++d) {
            CatalogNode* dir = newNode();
            setComment(dir, volumeName + "\\PHOTOS\\" + numbered("DIR", d, 4));
            insertChild(dir, volume);
            for (int f = 1; f <= filesPerDirectory; ++f) {
                CatalogNode* file = newNode(numbered("IMG", d * 100 + f, 6, ".JPG"));
                file->attr = 0x20;
                file->date = 5000;
                std::string hex;
                if (f % 10 == 0) {  // the same content on every volume
                    hex = shared[size_t((d - 1) * 10 + f / 10 - 1)];
                    file->size = double(d * 7919 + f);
                } else if (planted < local.size() && f % 10 == 5) {
                    hex = local[planted].outcome.hash.hex();
                    file->size = double(local[planted].size);
                    planted += 2;
                } else {
                    hex = randomHex(random);
                    file->size = double(random() % 5'000'000);
                }
                insertChild(file, dir);
                EntryFacts facts;  // the store keeps rows for entries with facts
                facts.kind = EntryKind::file;
                facts.hasTime = true;
                facts.mtimeSeconds = 1700000000 + f;
                noteEntryFacts(file, facts);
                noteDetailFields(file, DetailTable::checksums, {{"xxh3-128", hex}});
                ++entries;
            }
        }
    }
    return entries;
}

template <class Work>
double bestOf3(Work work) {
    double fastest = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        fastest = std::min(fastest, secondsSince(start));
    }
    return fastest;
}

double bestRun(const std::vector<std::string>& args, int okStatus, const std::string& output) {
    double fastest = -1;
    for (int i = 0; i < 3; ++i) {
        ProgramRun run = runProgram(args, false, output);
        if (run.status != okStatus) {
            std::printf("  %s ... ended with %d\n", args[1].c_str(), run.status);
            return -1;
        }
        if (fastest < 0 || run.seconds < fastest) fastest = run.seconds;
    }
    return fastest;
}

}  // namespace

int main() {
    std::string nelox = std::filesystem::canonical("/proc/self/exe").parent_path() / "nelox";
    std::string dir = std::filesystem::temp_directory_path() / ("nelox-bench-has-" + std::to_string(getpid()));
    std::string localDir = dir + "/local", catalog = dir + "/BIG.CAT", out = dir + "/out";
    resetSettings();
    memoryBudget = int64_t(1) << 40;
    newCatalog();
    std::printf("load average at the start: %s\n", machineLoad().c_str());
    std::vector<LocalFile> local = makeLocalFiles(localDir);
    long entries = buildCatalog(local);
    if (!writeCatalogFile(catalog, catalogRoot).ok() || !saveDetailsStore(catalog, catalogRoot).ok) {
        std::printf("cannot save %s\n", catalog.c_str());
        return 1;
    }
    std::printf("catalog: %ld files with full checksums; %d local files\n", entries, localFiles);

    int threads = std::max(1, walkThreads);
    double hashing = bestOf3([&] {
        hashLocalPaths({localDir}, HashMode::full, threads);
        hashLocalPaths({localDir}, HashMode::sample, threads);
    });
    std::vector<LocalFile> full = hashLocalPaths({localDir}, HashMode::full, threads);
    std::vector<ContentHash> wanted;  // as --has asks: full checksums and samples
    for (HashMode mode : {HashMode::full, HashMode::sample})
        for (const LocalFile& f : hashLocalPaths({localDir}, mode, threads)) wanted.push_back(f.outcome.hash);
    long copied = 0;
    double lookup = bestOf3([&] {
        ChecksumIndex index(wanted);
        copied = 0;
        for (const LocalFile& f : full) copied += !index.copiesOf(f.outcome.hash).empty();
    });
    CompiledQuery everything;
    std::string error;
    compileQuery(CatalogQuery{}, &everything, &error);
    size_t groups = 0;
    double duplicates = bestOf3([&] { groups = findContentDuplicates(findEntries(everything)).size(); });
    std::printf(
        "in this process: hashing %.3f s (full and sample); lookup %.3f s (%ld of %d copied, target < 0.5 s);\n"
        "  duplicates by content %.3f s (%zu groups, target < 1 s)\n",
        hashing, lookup, copied, localFiles, duplicates, groups);

    double load = bestRun({nelox, "--find", "NO_SUCH_NAME", catalog}, 1, out);
    double has = bestRun({nelox, catalog, "--has", localDir, "--format", "csv"}, 1, out);
    double dups = bestRun({nelox, "--duplicates", "--by", "content", catalog}, 0, out);
    std::printf(
        "nelox: --find of nothing (the load) %.3f s; --has %.3f s, beyond the load and the hashing %.3f s;\n"
        "  --duplicates --by content %.3f s, beyond the load %.3f s\n",
        load, has, has - load - hashing, dups, dups - load);
    std::printf("load average at the end: %s\n", machineLoad().c_str());
    if (!std::getenv("NELOX_BENCH_KEEP")) std::filesystem::remove_all(dir);
    return 0;
}
