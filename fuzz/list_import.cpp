// Feeds arbitrary bytes to the list readers (the first byte picks ncdu,
// rclone, find, csv or jsonl). A list read must make volumes of the four
// levels, every location text beginning with its volume's name, and give
// back every byte charged once freed, refused or not; a list refused says
// on which line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/memory.h"
#include "base/settings.h"
#include "catalog/catalog_tree.h"
#include "catalog/list_import.h"
#include "fuzz_support.h"

namespace {
void checkVolume(const CatalogNode* volume) {
    for (const CatalogNode* holder = volume->firstChild; holder; holder = holder->next) {
        require(holder->parent == volume, "a holder hangs under its volume");
        require(holder->comment && std::string_view(*holder->comment).starts_with(volume->name),
                "a location text begins with the volume's name");
        for (const CatalogNode* entry = holder->firstChild; entry; entry = entry->next)
            require(entry->parent == holder && !entry->firstChild, "an entry is a leaf of its holder");
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    resetSettings();
    memoryBudget = 4 << 20;  // small enough that large lists meet the reserve
    newCatalog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int64_t before = memoryInUse;
    auto format = ListFormat(data[0] % 5);
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    {
        ListImport list = importList(format, text);
        if (!list.ok()) require(list.line >= 1, "a refused list names a line");
        for (ListedVolume& listed : list.volumes) {
            if (!list.ok()) break;
            if (listed.name.empty()) listed.name = "FUZZ";
            if (CatalogNode* volume = buildVolume(listed)) {
                checkVolume(volume);
                freeDetachedSubtree(volume);
            }
        }
    }
    // Refused or built, a list's nodes go with it.
    require(memoryInUse == before, "every byte charged is given back");
    return 0;
}
