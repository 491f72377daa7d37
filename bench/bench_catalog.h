// A catalog of a real collection of diskettes built in memory, and a timer,
// for the benchmarks that need a large catalog.
#pragma once
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "bench_support.h"
#include "catalog/catalog_tree.h"

template <class Work>
inline double timed(Work work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return secondsSince(start);
}

// volumes x directories x files entries, with the repeated names, dates and
// sizes of a real collection of diskettes.
inline void buildCatalog(int volumes, int directories, int files) {
    std::mt19937 random(7);
    const char* common[] = {"README.TXT", "READ.ME", "INSTALL.EXE", "SETUP.BAT", "FILE_ID.DIZ", "ORDER.FRM"};
    const char* exts[] = {".EXE", ".COM", ".TXT", ".DOC", ".ARC", ".BAT", ".SYS", "", ".PAS", ".C"};
    char name[32], label[32], location[64];
    for (int v = 0; v < volumes; ++v) {
        std::snprintf(label, sizeof label, "DISK%04d:", v);
        CatalogNode* volume = newNode(label);
        volume->attr = attrVolume | attrDirectory;
        volume->size = double(random() % 1400000);
        insertChild(volume, catalogRoot);
        for (int d = 0; d < directories; ++d) {
            CatalogNode* dir = newNode();
            std::snprintf(location, sizeof location, "%s\\DIR%03d", label, d);
            setComment(dir, d == 0 ? std::string(label) : std::string(location));
            insertChild(dir, volume);
            CatalogNode* last = nullptr;
            for (int f = 0; f < files; ++f) {
                if (random() % 8 == 0)
                    std::snprintf(name, sizeof name, "%s", common[random() % 6]);
                else
                    std::snprintf(name, sizeof name, "F%05u%s", unsigned(random() % 60000), exts[random() % 10]);
                CatalogNode* entry = newNode(name);
                entry->attr = attrArchive;
                entry->size = double(random() % 5000) * 64;
                entry->date = int16_t(((8 + random() % 12) << 9) | ((1 + random() % 12) << 5) | (1 + random() % 28));
                if (random() % 10 == 0) setComment(entry, "backup of the accounts, second copy");
                // Appending keeps the build linear; the order inside a directory does not matter here.
                entry->parent = dir;
                if (last)
                    last->next = entry;
                else
                    dir->firstChild = entry;
                last = entry;
            }
        }
    }
}
