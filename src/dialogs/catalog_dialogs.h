// The load, save and unsaved-changes dialogs, each 46 x 7 from its corner.
#pragma once
#include <string_view>

// Said when a catalog file does not fit in the memory budget.
inline constexpr std::string_view catalogTooLargeText = " NOT ENOUGH MEMORY TO READ THIS CATALOG ";
void resetCatalogDialogs();

// newCatalog, with "...one moment please..." on the menu rows while a big
// tree is freed.
void newCatalogShown();

void saveCatalogDialog(int column, int row);
void loadCatalogDialog(int column, int row);
// False when the user cancelled with Esc.
bool askSaveChanges(int column, int row);

struct HelpText;
// What F1 shows on this screen.
extern const HelpText catalogFileHelp;
