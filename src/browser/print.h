// Printing a browser list to the printer or a listing file.
#pragma once
#include <string>

#include "browser/entry_list.h"

// Name of the listing file; "NELOX.LST" at start-up.
extern std::string listingFileName;
// Output goes to the listing file rather than the printer.
extern bool printToFile;

void printDialog(EntryList& list, int column, int row);
