// Name searches on a catalog of 1,000,000 entries whose names are ASCII, and
// on the same catalog with every name turned into other scripts (accented
// Latin, decomposed accents as macOS writes them, Japanese): the Unicode
// folding costs what the ratio says. Each search finds nothing, so every
// name is compared: Find in the browser, and --find's query.
//
//   bench_text_matching [VOLUMES]   (100 volumes of 10,000 entries by default)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "bench_catalog.h"
#include "browser/list_box.h"
#include "browser/search.h"
#include "catalog/catalog_query.h"
#include "catalog/catalog_tree.h"

namespace {

struct Times {
    double find, query;
};

Times searchAll(const EntryList& list, const char* pattern) {
    Times t{};
    searchText = pattern;
    t.find = timed([&] { searchFrom(const_cast<EntryList&>(list), 0, 'F'); });
    CatalogQuery query;
    query.namePattern = pattern;
    CompiledQuery compiled;
    std::string error;
    compileQuery(query, &compiled, &error);
    t.query = timed([&] { findEntries(compiled); });
    return t;
}

// The name in another script, of about the same length: the ASCII letters
// kept, an accent or a kana put in.
const char* const scripts[] = {"accented Latin", "decomposed accents", "Japanese"};
std::string otherScript(std::string_view name, int script) {
    std::string out(name);
    switch (script) {
        case 0:
            return "Ü" + out.substr(1) + "é";
        case 1:
            return "U\xCC\x88" + out.substr(1) + "e\xCC\x81";  // decomposed
        default:
            return "ファ" + out.substr(1);
    }
}

// Median times of runs searches of pattern.
Times medianSearch(const EntryList& list, const char* pattern, int runs) {
    std::vector<double> find, query;
    for (int run = 0; run < runs; ++run) {
        Times t = searchAll(list, pattern);
        find.push_back(t.find);
        query.push_back(t.query);
    }
    return {median(find), median(query)};
}

}  // namespace

int main(int argc, char** argv) {
    int volumes = argc > 1 ? std::atoi(argv[1]) : 100;
    const int runs = 7;
    resetSettings();
    memoryBudget = 1LL << 40;
    newCatalog();
    buildCatalog(volumes, 100, 100);
    EntryList list = allEntriesList(countAllEntries());
    std::printf("%d entries, median of %d runs, load %s\n", list.count(), runs, machineLoad().c_str());
    Times ascii = medianSearch(list, "*.XYZ", runs);
    std::printf("ASCII names:   Find %.3f s, query %.3f s\n", ascii.find, ascii.query);
    std::vector<std::string> names;
    for (CatalogNode* entry : list.items) names.emplace_back(entry->name);
    for (int script = 0; script < 3; ++script) {
        for (size_t i = 0; i < list.items.size(); ++i) renameNode(list.items[i], otherScript(names[i], script));
        Times other = medianSearch(list, "*.XYZ", runs);
        Times typed = medianSearch(list, "ÜÖ*", runs);
        std::printf(
            "%s: Find %.3f s (%.2fx ASCII), query %.3f s (%.2fx); a pattern in them: Find %.3f s, "
            "query %.3f s\n",
            scripts[script], other.find, other.find / ascii.find, other.query, other.query / ascii.query, typed.find,
            typed.query);
    }
    std::printf("load %s\n", machineLoad().c_str());
    return 0;
}
