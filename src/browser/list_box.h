// The list box and its key loop, shared by the browser and the
// Delete-volumes screen.
#pragma once
#include "browser/entry_list.h"

// lastCursor when no bar is drawn: the whole page is drawn next.
constexpr int redrawWholePage = -12;
// The index last drawn as the bar, or redrawWholePage.
extern int lastCursor;
// An entry has been erased since the View command began.
extern bool deletionsPending;
void resetListBox();

// Moves the bar until a command key comes; returns it as readCommandKey does
// (an extended key that is not a movement as its extendedKeyCode). A forced
// key 1 or 2 acts as Up or Down once. A negative cursor redraws the page.
int pickFromList(EntryList& list, int column, int row, int forcedKey, int& cursor);
void placeListCursor(EntryList& list, int column, int row, int& cursor);
void drawListPage(EntryList& list, int column, int row, int first);
void drawListLine(EntryList& list, int column, int row, int index);
int countChildren(const CatalogNode* node);
// The node's children in child order, charged to the budget.
EntryList childList(const CatalogNode* node, int n);
int countAllEntries();
EntryList allEntriesList(int n);
// An entry marked erased (its name alone never makes it one).
bool isErased(const CatalogNode* node);
