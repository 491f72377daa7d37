// Locate on a catalog of 1,000,000 entries built in memory: the first page
// of a name-pattern search with a size filter (its count checked against a
// walk of its own), moving the bar through 100,000 hits a page at a time, and
// the duplicate groups of the whole catalog.
//
//   bench_locate [VOLUMES]   (100 volumes of 10,000 entries by default)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/wildcard.h"
#include "bench_catalog.h"
#include "browser/list_box.h"
#include "browser/locate.h"
#include "screen/grid.h"
#include "screen/keyboard.h"

namespace {

using Clock = std::chrono::steady_clock;

// What each wait for a key found: when it came, the grid cells written since
// the wait before, and the count of hits the screen showed.
struct Wait {
    Clock::time_point at;
    uint64_t cells;
    long hits;
};
std::vector<Wait> waits;
std::deque<int> scriptedKeys;
uint64_t lastGeneration = 0;

long shownHits() {
    std::string line = gridRowText(1);
    size_t at = line.find("Hits: ");
    return at == std::string::npos ? -1 : std::stol(line.substr(at + 6));
}

void benchKeys(bool wait) {
    if (!wait) return;
    waits.push_back({Clock::now(), gridGeneration - lastGeneration, shownHits()});
    lastGeneration = gridGeneration;
    queueKey(scriptedKeys.empty() ? keyEsc : scriptedKeys.front());
    if (!scriptedKeys.empty()) scriptedKeys.pop_front();
}

// The count the result must show, by a walk of the tree of its own.
long countedHits(const std::string& pattern, double largerThan) {
    long n = 0;
    for (CatalogNode* v = catalogRoot->firstChild; v; v = v->next)
        for (CatalogNode* d = v->firstChild; d; d = d->next)
            for (CatalogNode* e = d->firstChild; e; e = e->next) {
                std::string name = e->name;
                upperCaseInPlace(name);
                if (e->size > largerThan && matchesPattern(pattern, name)) ++n;
            }
    return n;
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Locate with the fields set, Enter at once, then the keys given.
void runLocate(const std::string& name, const std::string& larger, std::deque<int> keys) {
    resetLocateState();
    locateFields.name = name;
    locateFields.larger = larger;
    waits.clear();
    scriptedKeys = keys;
    scriptedKeys.push_front(keyEnter);
    lastGeneration = gridGeneration;
    locateScreen(false);
}

void firstPage() {
    runLocate("*.exe", "100K", {});
    long counted = countedHits("*.EXE", 100 * 1024);
    std::printf("*.exe larger than 100K: first page in %.4f s; %ld hits shown, %ld counted by a walk (%s)\n",
                seconds(waits[0].at, waits[1].at), waits[1].hits, counted,
                waits[1].hits == counted ? "exact" : "WRONG");
}

void moveThroughHits() {
    const int page = gridRows - 6, keys = 100000 / page + 1;
    std::deque<int> pgDn;
    for (int i = 0; i < keys; ++i) {
        pgDn.push_back(0);
        pgDn.push_back(scanPgDn);
    }
    runLocate("f*", "100K", pgDn);
    // waits[1] is the first page; each PgDn (read as one key) ends with a wait.
    size_t first = 1, last = first + size_t(keys);
    uint64_t cells = 0;
    for (size_t i = first + 1; i <= last; ++i) cells += waits[i].cells;
    std::printf(
        "F* larger than 100K: %ld hits; %d PgDn through %d hits: %.2f us a key, %.0f cells written a key "
        "(one page of the screen is %d x %d)\n",
        waits[1].hits, keys, keys * page, seconds(waits[first].at, waits[last].at) / keys * 1e6, double(cells) / keys,
        gridRows, gridCols);
}

void duplicates() {
    LocateResult result;
    double s = timed([&] { takeDuplicates(result); });
    int groups = result.group.empty() ? 0 : result.group.back();
    std::printf("duplicates over the whole catalog: %.3f s, %zu entries in %d groups\n", s, result.hits.size(), groups);
}

}  // namespace

int main(int argc, char** argv) {
    int volumes = argc > 1 ? std::atoi(argv[1]) : 100;
    settings = builtInSettings();
    memoryBudget = 1LL << 40;
    keySource = benchKeys;
    newCatalog();
    double build = timed([&] { buildCatalog(volumes, 100, 100); });
    std::printf("catalog of %d entries built in %.3f s\n", countAllEntries(), build);
    firstPage();
    moveThroughHits();
    duplicates();
    return 0;
}
