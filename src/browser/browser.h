// The View command: the catalog browser with its nested list levels.
#pragma once
#include "browser/entry_list.h"

void viewCatalog();
void browseList(EntryList& list, int level);
