// The catalog file: a preorder listing of the tree, one line per node with
// three T/F flags (comment, next sibling, children) and a line for each
// comment. No header, no counts; an empty catalog is an empty file.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/catalog_tree.h"

// Closes what a read or save left open and forgets it.
void resetCatalogFile();

// What a read or write of the catalog file came to.
struct CatalogResult {
    int err = 0;               // errno of the failed operation, 0 if none
    bool damaged = false;      // the file read is not a well-formed catalog
    int64_t line = 0;          // where the read failed or the damage was found, from 1
    bool outOfMemory = false;  // the read stopped where free memory fell to the reserve
    // No failure and no damage; a read short of memory is ok up to where it stopped.
    bool ok() const { return err == 0 && !damaged; }
};

// Opens the catalog file for reading; false when it cannot be opened.
bool openCatalogInput(const std::string& path);
void closeCatalogInput();
// Reads one list of siblings with their descendants from the open file and
// attaches it to parent, whose list must be empty. Stops at the end of the
// file, at the first failure, and when free memory falls to the reserve
// (the result says so; the caller shows the memory message). Anything but blank
// lines after the list is damage. Returns how the read since the file was
// opened went. Texts (names, comments, location texts) are kept whole.
CatalogResult readSubtree(CatalogNode* parent);

// The tree below root (its volumes and all under them) written to path:
// under a temporary name beside it, synced and renamed over the old file,
// which stays as it was on failure.
CatalogResult writeCatalogFile(const std::string& path, const CatalogNode* root);
// The same with a writer of its own, so that it cannot disturb a save in
// progress (the rescue copy after a signal).
CatalogResult writeCatalogCopy(const std::string& path, const CatalogNode* root);

// The size field of a node line: the nearest whole number, right-aligned in
// 8 columns, wider when it needs more.
std::string formatSize(double size);
