// Erasing every entry of one directory of 100,000 and purging them, as
// leaving View does. Prints the time the purge takes.
#include <chrono>
#include <cstdio>
#include <string>

#include "base/memory.h"
#include "browser/deletion.h"
#include "browser/list_box.h"
#include "catalog/catalog_tree.h"

namespace {

// One volume with one directory of count entries, linked in name order.
CatalogNode* buildDirectory(int count, EntryList& list) {
    CatalogNode* volume = newNode("BIG:");
    volume->attr = attrVolume;
    insertChild(volume, catalogRoot);
    CatalogNode* dir = newNode();
    setComment(dir, "BIG:");
    insertChild(dir, volume);
    // tail holds the address of the link to fill next, first dir->firstChild and then the last
    // entry's next, so each append takes constant time and keeps creation order. Entries bypass
    // insertChild here, so the loop sets parent itself.
    NodeLink* tail = &dir->firstChild;
    char name[16];
    for (int i = 0; i < count; ++i) {
        // Zero padding makes creation order equal name order: F0000002.TXT comes before
        // F0000010.TXT.
        std::snprintf(name, sizeof name, "F%07d.TXT", i);
        CatalogNode* e = newNode(name);
        e->attr = attrArchive;
        e->parent = dir;
        *tail = e;
        tail = &e->next;
        list.items.push_back(e);
    }
    return dir;
}

double purgeSeconds(int count, int keepEvery) {
    newCatalog();
    EntryList list;
    CatalogNode* dir = buildDirectory(count, list);
    // A keepEvery of 0 erases every entry and is tested first, which avoids a modulo by zero; 2
    // keeps the even indexes, 50,000 of 100,000.
    for (int i = 0; i < count; ++i)
        if (keepEvery == 0 || i % keepEvery != 0) renameNode(list.items[size_t(i)], "»DELETED«");
    deletionsPending = true;
    auto start = std::chrono::steady_clock::now();
    purgeErased(list);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Survivors are counted along the sibling chain after the clock has stopped.
    int left = 0;
    for (CatalogNode* c = dir->firstChild; c; c = c->next) ++left;
    std::printf("purge of %d entries (keeping every %d): %.3f s, %d left\n", count, keepEvery, seconds, left);
    return seconds;
}

}  // namespace

int main() {
    memoryBudget = 1LL << 40;
    double worst = 0;
    worst = std::max(worst, purgeSeconds(100000, 0));
    worst = std::max(worst, purgeSeconds(100000, 2));
    // The slower run decides the exit status: 0.2 s and 1.3 s give 1.
    return worst < 1.0 ? 0 : 1;
}
