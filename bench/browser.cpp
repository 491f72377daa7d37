// Browser timings on a catalog of 1,000,000 entries built in memory: opening
// View, the ten sorts (also on a list of exactly 2^20 entries, the worst size
// for halving gaps), searches that find nothing, the first page, End then
// Home and PgDn in the list box and in the wide list (200 x 60), in tree
// order and sorted by size, without a details store and with one, and the
// statistics.
//
//   bench_browser [VOLUMES [FIELDS]]   (100 volumes of 10,000 entries, and FEPDS, by default)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "base/shell_order.h"
#include "bench_catalog.h"
#include "browser/browser.h"
#include "browser/list_box.h"
#include "browser/search.h"
#include "browser/sort.h"
#include "browser/wide_list.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_stats.h"
#include "catalog/catalog_tree.h"
#include "catalog/entry_details.h"
#include "catalog/entry_ranks.h"
#include "screen/grid.h"
#include "screen/keyboard.h"

namespace {

std::deque<int> scriptedKeys;

// Hands out the scripted keys, then Esc for every further wait.
void benchKeys(bool wait) {
    if (!wait) return;
    if (scriptedKeys.empty()) {
        queueKey(27);
        return;
    }
    // A key of two codes (0 and a scan code) arrives whole, as a terminal's does.
    int count = scriptedKeys.front() == 0 && scriptedKeys.size() > 1 ? 2 : 1;
    for (int k = 0; k < count; ++k) {
        queueKey(scriptedKeys.front());
        scriptedKeys.pop_front();
    }
}

std::string sortFields = "FEPDS";

void sortAll(const EntryList& base, const std::string& label) {
    for (char field : sortFields) {
        for (char order : {'A', 'D'}) {
            EntryList list;
            list.items = base.items;
            double s = timed([&] { sortList(list, field, order); });
            std::vector<int32_t> rank;
            double ranks = timed([&] { rank = entryRanks(base.items, field); });
            double places = timed([&] { shellSortOrder(rank); });
            std::printf("sort %s %c %c: %.3f s (keys %.3f s, exchange order %.3f s)\n", label.c_str(), field, order, s,
                        ranks, places);
        }
    }
}

// The box's and the wide list's first page, End then Home, and PgDn on list,
// with what the wide list shows of each entry taken from wherever the
// catalog keeps it now.
void pageTimings(EntryList& list, const char* label) {
    for (bool wide : {false, true}) {
        wideListShown = wide;
        setGridSize(wide ? 60 : 25, wide ? 200 : 80);
        int cursor = 1;
        redrawListPage();
        std::vector<double> first, endHome, pageDown;
        for (int run = 0; run < 5; ++run) {
            cursor = 1;
            redrawListPage();
            first.push_back(timed([&] { placeListCursor(list, 1, 1, cursor); }));
            scriptedKeys = {0, 0x4F, 0, 0x47, 27};
            endHome.push_back(timed([&] { pickFromList(list, 1, 1, cursor); }));
            scriptedKeys = {0, 0x51, 27};
            pageDown.push_back(timed([&] { pickFromList(list, 1, 1, cursor); }));
        }
        std::printf("%s, %s: first page %.6f s, End then Home %.6f s, PgDn %.6f s (medians of 5)\n", label,
                    wide ? "wide list" : "list box", median(first), median(endHome), median(pageDown));
    }
    wideListShown = false;
    setGridSize(25, 80);
}

// The catalog saved with a details store (a whole time for every file) and
// loaded again: the wide list's dates then come from the store.
void timingsWithStore() {
    std::string dir = (std::filesystem::temp_directory_path() / "nelox-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) return;
    std::string file = dir + "/BENCH.CAT";
    int64_t when = 1'700'000'000;
    for (CatalogNode* v = catalogRoot->firstChild; v; v = v->next) {
        noteVolumeFacts(v, {"ext4", "", 0, 0, "/", when});
        for (CatalogNode* d = v->firstChild; d; d = d->next)
            for (CatalogNode* e = d->firstChild; e; e = e->next) {
                EntryFacts facts;
                facts.kind = EntryKind::file;
                facts.hasTime = true;
                facts.mtimeSeconds = when++;
                noteEntryFacts(e, facts);
            }
    }
    writeCatalogFile(file, catalogRoot);
    saveDetailsStore(file, catalogRoot);
    newCatalog();
    if (openCatalogInput(file)) {
        readSubtree(catalogRoot);
        closeCatalogInput();
        attachDetailsStore(file);
        EntryList list = allEntriesList(countAllEntries());
        pageTimings(list, "with a details store");
        sortList(list, 'S', 'A');
        pageTimings(list, "with a details store, sorted by size");
    }
    resetEntryDetails();
    std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    int volumes = argc > 1 ? std::atoi(argv[1]) : 100;
    if (argc > 2) sortFields = argv[2];
    resetSettings();
    memoryBudget = 1LL << 40;
    keySource = benchKeys;
    newCatalog();
    double build = timed([&] { buildCatalog(volumes, 100, 100); });
    std::printf("catalog of %d entries built in %.3f s\n", countAllEntries(), build);

    std::printf("view (build the list, draw, Esc): %.3f s\n", timed(viewCatalog));

    EntryList list = allEntriesList(countAllEntries());
    sortAll(list, std::to_string(list.items.size()));

    // The worst size for halving gaps: the power of two at or above the count.
    EntryList bigger;
    bigger.items = list.items;
    size_t power = 1;
    while (power < list.items.size()) power *= 2;
    for (size_t i = 0; bigger.items.size() < power; ++i) bigger.items.push_back(list.items[i]);
    sortAll(bigger, std::to_string(power).c_str());

    searchText = "*.XYZ";
    std::printf("name search, nothing found: %.3f s\n", timed([&] { searchFrom(list, 0, 'F'); }));
    searchText = "INVOICE";
    std::printf("comment search, nothing found: %.3f s\n", timed([&] { searchFrom(list, 0, 'C'); }));
    {
        EntryList sorted;
        sorted.items = list.items;
        sortList(sorted, 'S', 'A');
        searchText = "*.XYZ";
        std::printf("name search after a size sort, nothing found: %.3f s\n",
                    timed([&] { searchFrom(sorted, 0, 'F'); }));
        searchText = "INVOICE";
        std::printf("comment search after a size sort, nothing found: %.3f s\n",
                    timed([&] { searchFrom(sorted, 0, 'C'); }));
    }

    CompiledQuery everything;
    std::string error;
    compileQuery(CatalogQuery{}, &everything, &error);
    EntryList sortedBySize;
    sortedBySize.items = list.items;
    sortList(sortedBySize, 'S', 'A');
    pageTimings(list, "no details store");
    pageTimings(sortedBySize, "no details store, sorted by size");
    for (int run = 0; run < 3; ++run) {
        CatalogStats stats;
        double whole = timed([&] { stats = catalogStats(everything); });
        double level = timed([&] { stats = listStats(list.items); });
        std::printf("statistics of %lld files: whole catalog %.3f s, the View level %.3f s\n",
                    static_cast<long long>(stats.files), whole, level);
    }
    timingsWithStore();
    std::printf("load %s\n", machineLoad().c_str());
    return 0;
}
