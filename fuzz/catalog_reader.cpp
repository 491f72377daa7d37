// Feeds arbitrary bytes to the catalog reader as a catalog file, then checks
// that the tree has the four levels, that an accepted file writes and reads
// back to the same bytes, and that every byte charged is given back.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/memory.h"
#include "base/settings.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_tree.h"
#include "fuzz_support.h"

namespace {

std::string scratch;

std::string readBytes(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) std::abort();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

bool load(const std::string& path) {
    newCatalog();
    if (!openCatalogInput(path)) std::abort();
    CatalogResult read = readSubtree(catalogRoot);
    closeCatalogInput();
    return read.ok() && !read.outOfMemory;
}

void checkShape(const CatalogNode* parent, int level) {
    for (const CatalogNode* n = parent->firstChild; n; n = n->next) {
        if (n->parent != parent || level > 3) std::abort();
        checkShape(n, level + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every accepted input is saved twice, each save ending in an fsync.
    scratch = makeScratchDirectory();
    resetSettings();
    memoryBudget = 4 << 20;  // small enough that large inputs meet the reserve
    newCatalog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int64_t emptyCatalog = memoryInUse;
    writeBytes(scratch + "/in.cat", data, size);
    bool accepted = load(scratch + "/in.cat");
    checkShape(catalogRoot, 1);
    if (accepted) {
        if (!writeCatalogCopy(scratch + "/first.cat", catalogRoot).ok()) std::abort();
        std::string first = readBytes(scratch + "/first.cat");
        if (!load(scratch + "/first.cat")) std::abort();
        if (!writeCatalogCopy(scratch + "/second.cat", catalogRoot).ok()) std::abort();
        if (readBytes(scratch + "/second.cat") != first) std::abort();
    }
    newCatalog();
    if (memoryInUse != emptyCatalog) std::abort();
    return 0;
}
