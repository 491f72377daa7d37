// Erasing entries in the browser, purging them, and deleting volumes.
#pragma once
#include "browser/entry_list.h"

void eraseEntry(CatalogNode* node);
void purgeErased(EntryList& list);
void deleteVolumes();

struct HelpText;
// What F1 shows on this screen.
extern const HelpText deleteVolumesHelp;
