// Browser timings on a catalog of 1,000,000 entries built in memory: opening
// View, the ten sorts (also on a list of exactly 2^20 entries, the worst size
// for halving gaps), searches that find nothing, and End then Home.
#include <chrono>
#include <cstdio>
#include <deque>
#include <random>
#include <string>

#include "base/memory.h"
#include "base/settings.h"
#include "bench_catalog.h"
#include "browser/browser.h"
#include "browser/list_box.h"
#include "browser/search.h"
#include "browser/sort.h"
#include "catalog/catalog_tree.h"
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

void sortAll(const EntryList& base, const char* label) {
    for (char field : {'F', 'E', 'P', 'D', 'S'}) {
        for (char order : {'A', 'D'}) {
            EntryList list;
            list.items = base.items;
            double s = timed([&] { sortList(list, field, order); });
            std::printf("sort %s %c %c: %.3f s\n", label, field, order, s);
        }
    }
}

}  // namespace

int main() {
    resetSettings();
    memoryBudget = 1LL << 32;
    keySource = benchKeys;
    newCatalog();
    double build = timed([] { buildCatalog(100, 100, 100); });
    std::printf("catalog of %d entries built in %.3f s\n", countAllEntries(), build);

    std::printf("view (build the list, draw, Esc): %.3f s\n", timed(viewCatalog));

    EntryList list = allEntriesList(countAllEntries());
    sortAll(list, "1000000");

    EntryList bigger;
    bigger.items = list.items;
    for (size_t i = 0; bigger.items.size() < (size_t(1) << 20); ++i) bigger.items.push_back(list.items[i]);
    sortAll(bigger, "1048576");

    searchText = "*.XYZ";
    std::printf("name search, nothing found: %.3f s\n", timed([&] { searchFrom(list, 0, 'F'); }));
    searchText = "INVOICE";
    std::printf("comment search, nothing found: %.3f s\n", timed([&] { searchFrom(list, 0, 'C'); }));

    int cursor = 1;
    stepListCursor(list, 1, 1, ListStep::down, cursor);  // the first page is on the screen
    scriptedKeys = {0, 0x4F, 0, 0x47, 27};
    double endHome = timed([&] { pickFromList(list, 1, 1, cursor); });
    std::printf("End then Home: %.6f s\n", endHome);
    return 0;
}
