#include "catalog/layer_reset.h"

#include "catalog/catalog_file.h"
#include "catalog/catalog_lock.h"
#include "catalog/catalog_query.h"
#include "catalog/catalog_tree.h"
#include "catalog/node_arena.h"
#include "catalog/text_arena.h"
#include "scan/archive_members.h"
#include "scan/content_hashing.h"
#include "scan/directory_walk.h"
#include "scan/media_scan.h"

void resetCatalogLayer() {
    resetDirectoryWalk();
    resetContentHashing();
    resetArchiveMembers();
    resetCatalogLock();
    resetCatalogFile();
    resetCatalogQuery();
    resetCatalog();
    resetMediaScan();
    // Last: whatever a test left unfreed goes with its arenas.
    resetOddSizes();
    resetTextArenas();
    resetNodeArena();
}
