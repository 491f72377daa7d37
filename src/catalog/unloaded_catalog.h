// Catalog files that a load could not read (damaged, unreadable, too large
// for the memory budget). Their content is not in memory, so a save over one
// of them would destroy it: the save path asks first.
#pragma once
#include <string>

// Remembers the file path leads to now (through links), if there is one.
void noteUnloadedCatalog(const std::string& path);
// True when path leads to one of those files.
bool isUnloadedCatalog(const std::string& path);
// The user agreed to replace it: the file path leads to is forgotten.
void forgetUnloadedCatalog(const std::string& path);
// Start-up and tests: none remembered.
void resetUnloadedCatalogs();
