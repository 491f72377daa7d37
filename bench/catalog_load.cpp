// Loads one catalog file (default 10,000,000 entries: 100 volumes of 1,000
// directories of 100 files, names of 8 to 40 bytes, every 20th file with a
// comment) as the command line loads it and as the load dialog does, with
// the memory indicator drawn on the grid, against `cp` of the same file, in
// rounds that interleave the three. Prints the medians, the ratios and the
// resident memory per entry of the loaded catalog.
//
//   bench_catalog_load [ENTRIES]      ($NELOX_BENCH_ROUNDS rounds, default 3)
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
#include "base/work_observer.h"
#include "bench_support.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_tree.h"
#include "screen/work_display.h"

namespace {

constexpr int filesPerDirectory = 100, directoriesPerVolume = 1000;

long residentKilobytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f && std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    if (f) std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Names of 8 to 40 bytes, as a real tree has them.
std::string fileName(unsigned seed, int f) {
    static const char* words[] = {"report", "photo", "invoice", "backup", "holiday-", "project_", "draft", "scan"};
    std::string name = words[seed % 8];
    name += std::to_string(f);
    while (name.size() < 4 + seed % 33) name += char('a' + (seed >> 7) % 26);
    return name + (seed % 3 ? ".jpg" : ".txt");
}

long buildCatalog(long entries) {
    long made = 0;
    unsigned seed = 12345;
    for (int v = 1; made < entries; ++v) {
        std::string volumeName = "VOL" + std::to_string(v) + ":";
        CatalogNode* volume = newNode(volumeName);
        volume->attr = 0x18;
        insertChild(volume, catalogRoot);
        for (int d = directoriesPerVolume; d >= 1 && made < entries; --d) {
            CatalogNode* dir = newNode();
            setComment(dir, volumeName + "\\PROJECTS\\DIR" + std::to_string(d));
            insertChild(dir, volume);
            for (int f = filesPerDirectory; f >= 1 && made < entries; --f, ++made) {
                seed = seed * 1103515245 + 12345;
                CatalogNode* file = newNode(fileName(seed >> 8, f));
                file->attr = 0x20;
                file->size = int64_t(seed % 5'000'000);
                file->date = int16_t(4000 + seed % 3000);
                if (f % 20 == 0) setComment(file, "comment number " + std::to_string(seed % 1000));
                file->parent = dir;  // in front, so that building stays linear
                file->next = dir->firstChild;
                dir->firstChild = file;
            }
        }
    }
    return made;
}

double loadOnce(const std::string& file, bool onScreen) {
    newCatalog();
    if (onScreen)
        showWorkOnScreen();
    else
        setWorkObserver(nullptr);
    auto start = std::chrono::steady_clock::now();
    bool ok = openCatalogInput(file) && readSubtree(catalogRoot).ok();
    closeCatalogInput();
    double seconds = secondsSince(start);
    setWorkObserver(nullptr);
    return ok ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
    long entries = argc > 1 ? std::atol(argv[1]) : 10'000'000;
    int rounds = std::getenv("NELOX_BENCH_ROUNDS") ? std::atoi(std::getenv("NELOX_BENCH_ROUNDS")) : 3;
    memoryBudget = int64_t(1) << 40;
    resetSettings();
    newCatalog();
    long empty = residentKilobytes();
    std::string dir = (std::filesystem::temp_directory_path() / "nelox-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) return 1;
    std::string file = dir + "/BENCH.CAT", copy = dir + "/COPY.CAT";
    buildCatalog(entries);
    if (!writeCatalogFile(file, catalogRoot).ok()) return 1;

    std::vector<double> plain, screen, cp;
    long loadedResident = 0;
    for (int r = 0; r < rounds; ++r) {
        plain.push_back(loadOnce(file, false));
        loadedResident = std::max(loadedResident, residentKilobytes());
        screen.push_back(loadOnce(file, true));
        cp.push_back(runProgram({"cp", file, copy}).seconds);
    }
    double p = median(plain), s = median(screen), c = median(cp);
    std::printf("entries %ld, file %.1f MB, %d rounds (medians)\n", entries,
                double(std::filesystem::file_size(file)) / 1e6, rounds);
    std::printf("load, command line   %.3f s  = %.2fx cp\n", p, p / c);
    std::printf("load, on the screen  %.3f s  = %.2fx the command line's\n", s, s / p);
    std::printf("cp                   %.3f s\n", c);
    std::printf("resident %.1f MB loaded, %.1f MB at start: %.0f bytes per entry\n", loadedResident / 1024.0,
                empty / 1024.0, (loadedResident - empty) * 1024.0 / double(entries));
    std::filesystem::remove_all(dir);
    return p > 0 && s > 0 ? 0 : 1;
}
