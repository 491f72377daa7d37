// The list box and its key loop, shared by the browser and the
// Delete-volumes screen.
#pragma once
#include "browser/entry_list.h"

// An entry has been erased since the View command began.
extern bool deletionsPending;
void resetListBox();

// The list boxes share one bar: a level that regains the screen asks for
// its whole page to be drawn at the next placement, not just its bar.
void redrawListPage();

// Moves the bar until a command key comes; returns it as readCommandKey does
// (an extended key that is not a movement as its extendedKeyCode).
int pickFromList(EntryList& list, int column, int row, int& cursor);
// One step of the bar as Up or Down take it, shown, without reading a key.
enum class ListStep { up, down };
void stepListCursor(EntryList& list, int column, int row, ListStep step, int& cursor);
void placeListCursor(EntryList& list, int column, int row, int& cursor);
// The first index of the page the index is on.
int pageStart(int index);
void drawListPage(EntryList& list, int column, int row, int first);
void drawListLine(EntryList& list, int column, int row, int index);
int countChildren(const CatalogNode* node);
// The node's children in child order, charged to the budget.
EntryList childList(const CatalogNode* node, int n);
int countAllEntries();
EntryList allEntriesList(int n);
// An entry marked erased (its name alone never makes it one).
bool isErased(const CatalogNode* node);
