#include "catalog/layer_reset.h"

#include "catalog/catalog_dialogs.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_lock.h"
#include "catalog/catalog_query.h"
#include "catalog/catalog_tree.h"
#include "scan/directory_walk.h"
#include "scan/read_disks_screen.h"
#include "settings/settings_menu.h"

void resetCatalogLayer() {
    resetReadDisksScreen();
    resetDirectoryWalk();
    resetSettingsScreens();
    resetCatalogDialogs();
    resetCatalogLock();
    resetCatalogFile();
    resetCatalogQuery();
    resetCatalog();
}
