// Printing a browser list to the printer or a listing file.
#pragma once
#include <string>

#include "browser/entry_list.h"

// Name of the listing file; set by askListingName before every print to disk.
extern std::string listingFileName;
// The current print goes to the listing file; false outside a print to disk.
extern bool printToFile;
// NELOX.LST, printing to the printer.
void resetPrint();

// The Print Catalog box at (column, row) and the print it asks for.
void printDialog(EntryList& list, int column, int row);
// Asks for the listing file name in the box's rows 19 and 20; Esc clears
// printToFile.
void askListingName(int column, int row);
// Prints the list page by page to the listing file or the printer; Esc
// stops it after the current entry.
void printList(EntryList& list);
// The four header lines of a page; the kind of first decides the headings.
void printPageHeader(int page, const CatalogNode* first);
// Limits the width of layout item 1-6 to what its column can hold; the
// Settings keep the limited value.
void clampPrintWidth(int item);

struct HelpText;
// What F1 shows on this screen.
extern const HelpText printHelp;
