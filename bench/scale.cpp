// The operations of a large catalog at two sizes, 1,000,000 and 10,000,000
// entries by default (volumes of 100 directories of 100 entries, the names,
// sizes and dates of a real collection of diskettes), each timed at both
// sizes and their ratio printed (target: at most 11x for ten times the
// entries). At each size: the load of the saved catalog against `cp` of the
// file; View's first screen and Locate's first page (from the command to the
// first wait for a key); the sorts by name and by size; Find with no hit in
// catalog order and after the size sort (target: at most 1.2x); and
// `--duplicates` run by the nelox binary beside this one against its
// `--list` (the load alone).
//
//   bench_scale [SMALL_VOLUMES [LARGE_VOLUMES [DIR]]]   (100 and 1000 by default;
//                                                    DIR keeps SCALE_1.CAT and SCALE_2.CAT)
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "base/work_observer.h"
#include "bench_catalog.h"
#include "bench_support.h"
#include "browser/browser.h"
#include "browser/list_box.h"
#include "browser/locate.h"
#include "browser/search.h"
#include "browser/sort.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_tree.h"
#include "screen/keyboard.h"

namespace {

using Clock = std::chrono::steady_clock;

// The times of the waits for a key; the keys given, then Esc.
std::vector<Clock::time_point> waits;
std::deque<int> keys;

void benchKeys(bool wait) {
    if (!wait) return;
    waits.push_back(Clock::now());
    queueKey(keys.empty() ? keyEsc : keys.front());
    if (!keys.empty()) keys.pop_front();
}

// From the command's start to its wait number `wait` (from 0).
double untilWait(void (*command)(), std::deque<int> given, size_t wait) {
    waits.clear();
    keys = std::move(given);
    auto start = Clock::now();
    command();
    return waits.size() > wait ? std::chrono::duration<double>(waits[wait] - start).count() : -1;
}

void locateExeLarge() {
    resetLocateState();
    locateFields.name = "*.exe";
    locateFields.larger = "100K";
    locateScreen(false);
}

double bestRun(const std::vector<std::string>& args) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) best = std::min(best, runProgram(args).seconds);
    return best;
}

struct Figures {
    double load = 0, cp = 0, view = 0, locate = 0, sortName = 0, sortSize = 0, findInOrder = 0, find = 0, cliLoad = 0,
           duplicates = 0;
};

Figures measure(int volumes, const std::string& file, const std::string& nelox) {
    Figures f;
    newCatalog();
    buildCatalog(volumes, 100, 100);
    if (!writeCatalogFile(file, catalogRoot).ok()) std::printf("the catalog could not be written\n");
    f.cp = bestRun({"cp", file, file + ".COPY"});
    std::filesystem::remove(file + ".COPY");
    f.load = 1e9;
    for (int i = 0; i < 3; ++i) {
        newCatalog();
        setWorkObserver(nullptr);
        f.load = std::min(f.load, timed([&] {
                              bool ok = openCatalogInput(file) && readSubtree(catalogRoot).ok();
                              closeCatalogInput();
                              if (!ok) std::printf("the catalog could not be read\n");
                          }));
    }
    f.view = untilWait(viewCatalog, {}, 0);
    f.locate = untilWait(locateExeLarge, {keyEnter}, 1);  // Enter on the form, then the first page
    EntryList list = allEntriesList(countAllEntries());
    searchText = "*.XYZ";
    f.findInOrder = timed([&] { searchFrom(list, 0, 'F'); });
    {
        EntryList byName;
        byName.items = list.items;
        f.sortName = timed([&] { sortList(byName, sortByName, ascending); });
    }
    f.sortSize = timed([&] { sortList(list, sortBySize, ascending); });
    searchText = "*.XYZ";
    f.find = timed([&] { searchFrom(list, 0, 'F'); });
    f.cliLoad = bestRun({nelox, "--list", file});
    f.duplicates = bestRun({nelox, "--duplicates", file});
    return f;
}

void row(const char* what, double small, double large, const char* note = "") {
    std::printf("%-34s %8.3f s %8.3f s   %5.1fx%s\n", what, small, large, large / small, note);
}

}  // namespace

int main(int argc, char** argv) {
    int smallVolumes = argc > 1 ? std::atoi(argv[1]) : 100, largeVolumes = argc > 2 ? std::atoi(argv[2]) : 1000;
    resetSettings();
    memoryBudget = int64_t(1) << 40;
    keySource = benchKeys;
    std::string nelox = std::filesystem::canonical("/proc/self/exe").parent_path() / "nelox";
    std::string dir = argc > 3 ? argv[3] : (std::filesystem::temp_directory_path() / "nelox-scale-XXXXXX").string();
    if (argc <= 3 && !mkdtemp(dir.data())) return 1;
    Figures s = measure(smallVolumes, dir + "/SCALE_1.CAT", nelox);
    Figures l = measure(largeVolumes, dir + "/SCALE_2.CAT", nelox);
    if (argc <= 3) std::filesystem::remove_all(dir);
    std::printf("%-34s %10d %10d   ratio (target <= 11x)\n", "entries", smallVolumes * 10000, largeVolumes * 10000);
    row("load", s.load, l.load);
    row("cp of the catalog file", s.cp, l.cp);
    row("View, first screen", s.view, l.view, "   (target < 0.15 s)");
    row("Locate, first page", s.locate, l.locate, "   (target < 0.15 s)");
    row("sort by name", s.sortName, l.sortName, "   (target <= 2 s)");
    row("sort by size", s.sortSize, l.sortSize, "   (target <= 2 s)");
    row("Find in catalog order, no hit", s.findInOrder, l.findInOrder);
    row("Find after the size sort, no hit", s.find, l.find);
    row("nelox --list (the load)", s.cliLoad, l.cliLoad);
    row("nelox --duplicates", s.duplicates, l.duplicates);
    std::printf("load / cp: %.2f and %.2f (target <= 5); --duplicates / --list: %.2f and %.2f (target <= 3)\n",
                s.load / s.cp, l.load / l.cp, s.duplicates / s.cliLoad, l.duplicates / l.cliLoad);
    std::printf("Find after the sort / in catalog order: %.2f and %.2f (target <= 1.2)\n", s.find / s.findInOrder,
                l.find / l.findInOrder);
    return 0;
}
