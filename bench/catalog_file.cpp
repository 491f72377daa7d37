// Loads and saves a catalog of 1,000,000 entries (20 volumes of 50,000
// files in directories of 100, every 20th file with a comment) and, for
// scale, runs `wc -l` and `cp` over the same file. Prints times and the
// peak resident memory per entry.
//
//   bench_catalog_file [ENTRIES_PER_VOLUME]
#include <sys/resource.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "bench_support.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_tree.h"

namespace {

constexpr int volumes = 20;
constexpr int filesPerDirectory = 100;

using Clock = std::chrono::steady_clock;

long peakRssKilobytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string numbered(const char* prefix, int n, int width) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%0*d", prefix, width, n);
    return text;
}

// Files are linked from the last to the first, so each insert lands at the
// front of its list and building stays linear.
long buildCatalog(int filesPerVolume) {
    long entries = 0;
    unsigned seed = 12345;
    for (int v = 1; v <= volumes; ++v) {
        std::string volumeName = numbered("VOL", v, 2) + ":";
        CatalogNode* volume = newNode(volumeName);
        volume->attr = 0x18;
        volume->size = 1e9 + v;
        insertChild(volume, catalogRoot);
        for (int d = filesPerVolume / filesPerDirectory; d >= 1; --d) {
            CatalogNode* dir = newNode();
            setComment(dir, volumeName + "\\PROJECTS\\" + numbered("DIR", d, 4));
            insertChild(dir, volume);
            for (int f = filesPerDirectory; f >= 1; --f) {
                seed = seed * 1103515245 + 12345;
                CatalogNode* file = newNode(numbered("FILE", f, 4) + ".TXT");
                file->attr = 0x20;
                file->size = double(seed % 5'000'000);
                file->date = int16_t(4000 + seed % 3000);
                if (f % 20 == 0) setComment(file, "comment number " + std::to_string(seed % 1000));
                insertChild(file, dir);
                ++entries;
            }
        }
    }
    return entries;
}

// Runs a program (no shell) with its output thrown away; seconds taken,
// or -1 when it could not run or failed.
double timeProgram(std::vector<std::string> args) {
    ProgramRun run = runProgram(std::move(args));
    return run.status == 0 ? run.seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int filesPerVolume = argc > 1 ? std::atoi(argv[1]) : 50'000;
    if (filesPerVolume < filesPerDirectory) filesPerVolume = filesPerDirectory;
    memoryBudget = int64_t(1) << 40;
    resetSettings();
    newCatalog();

    std::string dir = (std::filesystem::temp_directory_path() / "nelox-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) return 1;
    std::string file = dir + "/BENCH.CAT", copy = dir + "/COPY.CAT";

    long entries = buildCatalog(filesPerVolume);
    long nodes = countNodes(catalogRoot);
    long rssBuilt = peakRssKilobytes();

    auto start = Clock::now();
    bool saved = writeCatalogFile(file, catalogRoot).ok();
    double saveSeconds = secondsSince(start);

    newCatalog();
    start = Clock::now();
    bool opened = openCatalogInput(file);
    CatalogResult loaded = opened ? readSubtree(catalogRoot) : CatalogResult{EIO, false, 0};
    bool read = loaded.ok() && !loaded.outOfMemory;
    closeCatalogInput();
    double loadSeconds = secondsSince(start);
    long loadedNodes = countNodes(catalogRoot);
    long rssLoaded = peakRssKilobytes();

    start = Clock::now();
    bool savedAgain = writeCatalogFile(copy, catalogRoot).ok();
    double saveLoadedSeconds = secondsSince(start);
    bool identical = saved && savedAgain && timeProgram({"cmp", "-s", file.c_str(), copy.c_str()}) >= 0;

    double wcSeconds = timeProgram({"wc", "-l", file.c_str()});
    double cpSeconds = timeProgram({"cp", file.c_str(), copy.c_str()});
    auto bytes = std::filesystem::file_size(file);

    std::printf("entries %ld, nodes %ld, file %.1f MB\n", entries, nodes, double(bytes) / 1e6);
    std::printf("save (built tree)   %.3f s\n", saveSeconds);
    std::printf("load                %.3f s  (%ld nodes, %s)\n", loadSeconds, loadedNodes,
                !read || loadedNodes != nodes ? "FAILED" : "ok");
    std::printf("save (loaded tree)  %.3f s  (%s)\n", saveLoadedSeconds, identical ? "identical" : "DIFFERENT");
    std::printf("wc -l               %.3f s\n", wcSeconds);
    std::printf("cp                  %.3f s\n", cpSeconds);
    std::printf("peak RSS after build %.1f MB, after load %.1f MB = %.0f bytes per entry\n", rssBuilt / 1024.0,
                rssLoaded / 1024.0, rssLoaded * 1024.0 / double(entries));
    std::filesystem::remove_all(dir);
    return identical && loadedNodes == nodes ? 0 : 1;
}
