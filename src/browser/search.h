// Finding entries of a browser level by name pattern, comment text or free
// space. A search walks the level's list in its current order and never
// wraps around.
#pragma once
#include <string>

#include "browser/entry_list.h"
#include "screen/keyboard.h"

// What a search looks for, as the key that asks for it.
enum SearchKind : int {
    noSearchYet = 0,
    searchNames = 'F',
    searchComments = 'C',
    searchFreeSpace = 'S',
    badFreeSpaceEntry = keyEsc,  // finds nothing
};

// The state of the last search, kept for the whole run and shared by all
// levels; changed only by findDialog and searchFrom.
// Kind of the last search, a SearchKind.
extern int lastSearchKind;
// The upper-cased pattern or comment text; for a Size search the text shown.
extern std::string searchText;
// The free-space number as typed, later as a failed Size search shows it.
extern std::string freeSpaceText;
// A volume must have more free bytes than this.
extern double freeSpaceWanted;
// No search yet.
void resetSearch();

// The F key: asks what to look for and returns the new cursor.
int findDialog(EntryList& list, int cursor);
// Searches the entries after start; returns the index found, or start.
int searchFrom(EntryList& list, int start, int kind);

struct HelpText;
// What F1 shows on this screen.
extern const HelpText findHelp;
