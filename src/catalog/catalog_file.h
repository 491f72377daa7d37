// The catalog file: a preorder listing of the tree, one line per node with
// three T/F flags (comment, next sibling, children) and a line for each
// comment. No header, no counts; an empty catalog is an empty file.
#pragma once
#include <string>
#include <string_view>

#include "catalog/catalog_tree.h"

// An I/O operation on the catalog file failed during the current read or
// write, or the file read is damaged. Cleared at the start of every load and
// set from the creation of the file at every save; written only here and by
// the catalog dialogs.
extern bool catalogIoError;

// What the reader keeps of a line, in characters: names (the longest Linux
// name), comments of entries and volumes, and location texts of directory
// and archive nodes.
constexpr int catalogNameLimit = 255;
constexpr int commentLimit = 80;
constexpr int locationTextLimit = 4096;

// Opens the catalog file for reading; false when it cannot be opened.
bool openCatalogInput(const std::string& path);
void closeCatalogInput();
// Reads one list of siblings with their descendants from the open file and
// attaches it to parent, whose list must be empty. Stops at the end of the
// file, on catalogIoError, and when free memory falls to the reserve (then
// outOfMemory is set and the memory message shown).
void readSubtree(CatalogNode* parent);

// Creates the catalog file for writing under a temporary name beside path;
// catalogIoError says whether that failed.
bool createCatalogOutput(const std::string& path);
// Writes the lines of node's children and all their descendants to the
// file being written. Once catalogIoError is set nothing more is written.
void writeSubtree(const CatalogNode* node);
// Flushes, syncs and renames the file over the old one; false (and
// catalogIoError set) when anything failed, leaving the old file as it was.
bool closeCatalogOutput();

// The whole catalog written to path in one go, as the save does it.
bool writeCatalogFile(const std::string& path);
// The same into a file of its own, touching neither catalogIoError nor a
// save in progress (the rescue copy after a signal).
bool writeCatalogCopy(const std::string& path);

// The size field of a node line: the nearest whole number, right-aligned in
// 8 columns, wider when it needs more.
std::string formatSize(double size);
// Decodes a line's bytes (UTF-8, else code page 437) and keeps at most
// limit characters.
std::string decodeLimited(std::string_view bytes, int limit);
