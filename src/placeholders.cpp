// Placeholders for the commands that have not landed yet. Each one is
// removed from here when its real implementation arrives.
#include "browser/browser.h"
#include "browser/command_shell.h"
#include "browser/deletion.h"
#include "browser/list_box.h"
#include "browser/print.h"
#include "catalog/catalog_dialogs.h"
#include "catalog/rescue_copy.h"
#include "errors/critical_error.h"
#include "scan/read_disks_screen.h"
#include "settings/defaults_file.h"
#include "settings/settings_menu.h"
#include "shell/command_line.h"

// browser (list box, browser)
int lastCursor = -12;
bool deletionsPending = false;
int pickFromList(EntryList&, int, int, int, int&) { return 27; }
void placeListCursor(EntryList&, int, int, int&) {}
void drawListPage(EntryList&, int, int, int) {}
void drawListLine(EntryList&, int, int, int) {}
int countChildren(const CatalogNode*) { return 0; }
EntryList childList(const CatalogNode*, int) { return {}; }
int countAllEntries() { return 0; }
EntryList allEntriesList(int) { return {}; }
void freeEntryList(EntryList&) {}
bool isErased(const CatalogNode*) { return false; }
void viewCatalog() {}
void browseList(EntryList&, int) {}
// browser (print, deletion, shell)
std::string listingFileName = "NELOX.LST";
bool printToFile = false;
void printDialog(EntryList&, int, int) {}
void eraseEntry(CatalogNode*) {}
void purgeErased(EntryList&) {}
void deleteVolumes() {}
void commandShell() {}
// catalog
void saveCatalogDialog(int, int) {}
void loadCatalogDialog(int, int) {}
bool askSaveChanges(int, int) { return true; }
bool writeRescueCopy() { return true; }
// errors
void installErrorHandlers() {}
// scan
std::string lastVolumeRead = "<none>";
void readDisksScreen() {}
// settings
void readDefaults(const std::string&) {}
void writeDefaults(const std::string&) {}
void settingsMenu() {}
CommandLine commandLine;
