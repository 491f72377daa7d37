// The details box: what the details store knows of the entry or volume
// under the bar (whole time, kind, link target, mode, owner, identity, size
// in bytes; a volume's file system, serial, capacity and read time). Any
// key closes it and the screen comes back as it was.
#pragma once
#include "catalog/catalog_tree.h"

void showDetailsBox(const CatalogNode* node);
