#include "catalog/rescue_copy.h"

#include "catalog/catalog_file.h"
#include "catalog/catalog_tree.h"

bool writeRescueCopy() {
    if (!catalogChanged || !catalogRoot) return true;
    return writeCatalogCopy(catalogFileName + ".SAV").ok();
}
