// Browser timings on a catalog of 1,000,000 entries built in memory: opening
// View, the ten sorts (also on a list of exactly 2^20 entries, the worst size
// for halving gaps), searches that find nothing, End then Home and PgDn in
// the list box and in the wide list (200 x 60), and the statistics.
//
//   bench_browser [VOLUMES [FIELDS]]   (100 volumes of 10,000 entries, and FEPDS, by default)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>

#include "base/memory.h"
#include "base/settings.h"
#include "base/shell_order.h"
#include "bench_catalog.h"
#include "browser/browser.h"
#include "browser/list_box.h"
#include "browser/search.h"
#include "browser/sort.h"
#include "browser/wide_list.h"
#include "catalog/catalog_stats.h"
#include "catalog/catalog_tree.h"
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
    queueKey(scriptedKeys.front());
    scriptedKeys.pop_front();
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

    int cursor = 1;
    stepListCursor(list, 1, 1, ListStep::down, cursor);  // the first page is on the screen
    scriptedKeys = {0, 0x4F, 0, 0x47, 27};
    double endHome = timed([&] { pickFromList(list, 1, 1, cursor); });
    std::printf("End then Home: %.6f s\n", endHome);
    scriptedKeys = {0, 0x51, 27};
    std::printf("PgDn: %.6f s\n", timed([&] { pickFromList(list, 1, 1, cursor); }));

    // The wide list over a 200 x 60 terminal: the same keys.
    wideListShown = true;
    setGridSize(60, 200);
    cursor = 1;
    redrawListPage();
    std::printf("wide list, first page: %.6f s\n", timed([&] { placeListCursor(list, 1, 1, cursor); }));
    scriptedKeys = {0, 0x4F, 0, 0x47, 27};
    std::printf("wide list, End then Home: %.6f s\n", timed([&] { pickFromList(list, 1, 1, cursor); }));
    scriptedKeys = {0, 0x51, 27};
    std::printf("wide list, PgDn: %.6f s\n", timed([&] { pickFromList(list, 1, 1, cursor); }));
    wideListShown = false;

    CompiledQuery everything;
    std::string error;
    compileQuery(CatalogQuery{}, &everything, &error);
    for (int run = 0; run < 3; ++run) {
        CatalogStats stats;
        double whole = timed([&] { stats = catalogStats(everything); });
        double level = timed([&] { stats = listStats(list.items); });
        std::printf("statistics of %lld files: whole catalog %.3f s, the View level %.3f s\n",
                    static_cast<long long>(stats.files), whole, level);
    }
    return 0;
}
