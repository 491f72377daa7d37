// The View command: the catalog browser with its nested list levels.
#pragma once
#include "browser/entry_list.h"

// Deepest browser level; D and V do nothing there.
constexpr int deepestLevel = 7;

void viewCatalog();
// One browser level on list, until Esc; the box sits at column and row level.
// The bar starts on entry first.
void browseList(EntryList& list, int level, int first = 1);
// Puts the browser's program-wide state back to its start values: the list
// box's, the information box's, the comment buffer, the search's, the
// print's and Locate's.
void resetBrowserState();

struct HelpText;
// What F1 shows on this screen.
extern const HelpText browserHelp;
