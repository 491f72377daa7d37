// The wide browser: a browser level shown as a list over the whole terminal,
// one entry a line with its name, size, date and time, volume and path, and
// the entry under the bar in full on a details line below the list.
#pragma once
#include <string>

#include "browser/entry_list.h"

// The user's choice for this session: Z in the browser, --wide at start.
extern bool wideBrowserChosen;
// The list box functions lay the list out over the whole terminal (set by the
// browser for its levels; the Delete-volumes screen never has it).
extern bool wideListShown;
void resetWideList();

// The grid takes the terminal's size (at least the standard screen).
void fitGridToTerminal();
// Lines of one page; fewer while the information box sits below the list.
int wideListRows();
// The grid's size or the information box changed since the page was drawn.
bool wideLayoutChanged();
// The count line, the heading and the page from entry first; like the
// list box's page it gives way to keys typed ahead. False when it did.
bool drawWidePage(EntryList& list, int first);
void drawWideLine(EntryList& list, int index);
// The whole of the entry under the bar: exact size, full time, location.
void drawWideDetails(const EntryList& list, int index);

// One line of the list, width cells: for tests and the benchmark too.
struct WideColumns {
    int number = 5, name = 12, volume = 6, path = 0;
};
std::string wideLine(const EntryList& list, int index, const WideColumns& columns, int width);
WideColumns wideColumns(const EntryList& list, int first, int rows, int width);
