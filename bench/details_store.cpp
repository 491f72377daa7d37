// The details store beside a catalog of 1,000,000 entries (20 volumes of
// 50,000 files in directories of 100): the first save of a catalog read
// with details against the same save without; a load and a save of it
// again, with its store against without; the memory per entry of this
// session's facts and of a loaded catalog's; and the cost of noting the
// facts, to set against a tree read.
//
//   bench_details_store [ENTRIES_PER_VOLUME]
#include <malloc.h>
#include <unistd.h>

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

namespace {

constexpr int volumes = 20;
constexpr int filesPerDirectory = 100;

using Clock = std::chrono::steady_clock;

std::string numbered(const char* prefix, int n, int width) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%0*d", prefix, width, n);
    return text;
}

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

EntryFacts factsOf(unsigned seed, uint64_t inode) {
    EntryFacts f;
    f.kind = EntryKind::file;
    f.hasTime = true;
    f.mtimeSeconds = 1'600'000'000 + seed % 100'000'000;
    f.mtimeNanos = seed % 1'000'000'000;
    f.hasOwner = true;
    f.mode = 0100644;
    f.uid = 1000;
    f.gid = 1000;
    f.hasIdentity = true;
    f.device = 0x801;
    f.inode = inode;
    f.links = 1;
    return f;
}

// The tree of the catalog benchmark; withFacts notes what a read with
// details would. Returns the entries made.
long buildCatalog(int filesPerVolume, bool withFacts) {
    long entries = 0;
    unsigned seed = 12345;
    for (int v = 1; v <= volumes; ++v) {
        std::string volumeName = numbered("VOL", v, 2) + ":";
        CatalogNode* volume = newNode(volumeName);
        volume->attr = 0x18;
        volume->size = 1e9 + v;
        insertChild(volume, catalogRoot);
        if (withFacts) noteVolumeFacts(volume, {"ext4", "uuid-" + std::to_string(v), 1'000'000'000'000, 1, "/", 1});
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
                if (withFacts)
                    noteEntryFacts(file, factsOf(seed, uint64_t(++entries)));
                else
                    ++entries;
            }
        }
    }
    return entries;
}

bool load(const std::string& file) {
    newCatalog();
    if (!openCatalogInput(file)) return false;
    CatalogResult read = readSubtree(catalogRoot);
    closeCatalogInput();
    return read.ok() && !read.outOfMemory;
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
    std::string plain = dir + "/PLAIN.CAT", detailed = dir + "/DETAILS.CAT";

    // Without details.
    long entries = buildCatalog(filesPerVolume, false);
    double savePlain = timed([&] { writeCatalogFile(plain, catalogRoot); });

    // With details: what noting them costs, in time and memory.
    newCatalog();
    size_t heapBefore = heapInUse();
    auto start = Clock::now();
    buildCatalog(filesPerVolume, true);
    double buildWithFacts = secondsSince(start);
    size_t heapWithFacts = heapInUse();
    newCatalog();
    start = Clock::now();
    buildCatalog(filesPerVolume, false);
    double buildWithout = secondsSince(start);
    size_t heapWithout = heapInUse();
    newCatalog();
    buildCatalog(filesPerVolume, true);
    // As a user's save runs: the store's rows written beside the catalog file.
    double saveDetailed = timed([&] {
        saveCatalogAndDetails(detailed, catalogRoot, [&] { return writeCatalogFile(detailed, catalogRoot).ok(); });
    });

    // Load and save again, each with its store and without.
    double loadPlain = timed([&] { load(plain); });
    double saveAgainPlain = timed([&] { writeCatalogFile(plain, catalogRoot); });
    resetEntryDetails();
    size_t heapBeforeLoad = heapInUse();
    double loadDetailed = timed([&] {
        load(detailed);
        attachDetailsStore(detailed);
    });
    size_t heapLoadedDetailed = heapInUse();
    resetEntryDetails();
    load(plain);
    size_t heapLoadedPlain = heapInUse();
    load(detailed);
    attachDetailsStore(detailed);
    double saveAgainDetailed = timed([&] {
        writeCatalogFile(detailed, catalogRoot);
        saveDetailsStore(detailed, catalogRoot);
    });
    // A look at every entry's details through the store, as an export does.
    long found = 0;
    double everyDetail = timed([&] {
        for (CatalogNode* v = catalogRoot->firstChild; v; v = v->next)
            for (CatalogNode* d = v->firstChild; d; d = d->next)
                for (CatalogNode* e = d->firstChild; e; e = e->next) found += entryDetails(e).has_value();
    });
    (void)heapBeforeLoad;

    auto mb = [](const std::string& path) { return double(std::filesystem::file_size(path)) / 1e6; };
    std::printf("entries %ld; catalog %.1f MB, store %.1f MB\n", entries, mb(plain), mb(detailsStorePath(detailed)));
    std::printf("first save: without details %.3f s, with %.3f s (%.2fx)\n", savePlain, saveDetailed,
                saveDetailed / savePlain);
    std::printf("load: without %.3f s, with %.3f s (%.2fx)\n", loadPlain, loadDetailed, loadDetailed / loadPlain);
    std::printf("save of the loaded catalog: without %.3f s, with %.3f s (%.2fx)\n", saveAgainPlain, saveAgainDetailed,
                saveAgainDetailed / saveAgainPlain);
    std::printf("load + save: without %.3f s, with %.3f s (%.2fx)\n", loadPlain + saveAgainPlain,
                loadDetailed + saveAgainDetailed, (loadDetailed + saveAgainDetailed) / (loadPlain + saveAgainPlain));
    std::printf("memory per entry: this session's facts %.1f bytes; a loaded catalog's details %.1f bytes\n",
                (double(heapWithFacts) - double(heapWithout)) / double(entries),
                (double(heapLoadedDetailed) - double(heapLoadedPlain)) / double(entries));
    std::printf("noting the facts: %.3f s over a build of %.3f s (%.0f ns an entry)\n", buildWithFacts - buildWithout,
                buildWithout, (buildWithFacts - buildWithout) / double(entries) * 1e9);
    std::printf("every entry's details from the store: %.3f s (%ld found)\n", everyDetail, found);
    (void)heapBefore;
    std::filesystem::remove_all(dir);
    return found == entries ? 0 : 1;
}
