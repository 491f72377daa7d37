// Times re-reading a catalogued volume of 100,000 entries: the update that
// carries every comment over from the old volume to the new one.
#include <chrono>
#include <cstdio>
#include <string>

#include "base/memory.h"
#include "catalog/catalog_tree.h"
#include "catalog/volume_update.h"

namespace {

constexpr int directories = 1000, filesPerDirectory = 100;

// A volume as the walk leaves it: location texts still relative to the volume.
CatalogNode* makeVolume(bool catalogued) {
    CatalogNode* volume = newNode("WORK:");
    volume->attr = 0x18;
    for (int d = 0; d < directories; ++d) {
        CatalogNode* dir = newNode();
        std::string path = d == 0 ? "" : "\\DIR" + std::to_string(d);
        setComment(dir, catalogued ? "WORK:" + path : path);
        insertChild(dir, volume);
        for (int f = 0; f < filesPerDirectory; ++f) {
            CatalogNode* file = newNode("F" + std::to_string(f) + ".TXT");
            file->attr = 0x20;
            file->size = f;
            if (catalogued && f % 3 == 0) setComment(file, "comment " + std::to_string(f));
            insertChild(file, dir);
        }
    }
    return volume;
}

}  // namespace

int main() {
    memoryBudget = int64_t(1) << 40;
    newCatalog();
    insertChild(makeVolume(true), catalogRoot);
    CatalogNode* reread = makeVolume(false);
    auto start = std::chrono::steady_clock::now();
    updateVolume(reread);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int carried = 0;
    for (CatalogNode* dir = reread->firstChild; dir; dir = dir->next)
        for (CatalogNode* file = dir->firstChild; file; file = file->next) carried += file->comment != nullptr;
    std::printf("update of a volume of %d entries: %.3f s, %d comments carried over\n", directories * filesPerDirectory,
                seconds, carried);
    return carried == directories * 34 ? 0 : 1;
}
