// Sorting a browser level's list by name, extension, path, date or size.
// Only the list's references move; the tree keeps its order.
#pragma once
#include "browser/entry_list.h"
#include "catalog/entry_order.h"

// The Sort box: asks for the field and the order, then sorts.
void sortDialog(EntryList& list);
// Shell sort with halving gaps. Entries that compare equal end in exactly the
// order that sort produces, so the result never depends on how it is computed.
void sortList(EntryList& list, char field, char order);

struct HelpText;
// What F1 shows on this screen.
extern const HelpText sortHelp;
