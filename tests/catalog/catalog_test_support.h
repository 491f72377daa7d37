// Shared helpers of the catalog tests: loading and saving through the real
// file code, and a one-line-per-node picture of the tree.
#pragma once
#include <string>

#include "catalog/catalog_file.h"
#include "catalog/catalog_tree.h"
#include "harness.h"

// What the last loadCatalogFrom read came to.
inline CatalogResult lastLoad;

// Reads the file at path into a fresh catalog, as the load dialog does
// (without the discarding on failure). False when it cannot be opened.
inline bool loadCatalogFrom(const std::string& path) {
    newCatalog();
    lastLoad = {};
    if (!openCatalogInput(path)) return false;
    lastLoad = readSubtree(catalogRoot);
    closeCatalogInput();
    return true;
}

// "level name|attr|size|date|comment" per node in preorder; "-" for no comment.
inline void describeNodes(const CatalogNode* parent, int level, std::string& out) {
    for (const CatalogNode* n = parent->firstChild; n; n = n->next) {
        EXPECT_EQ(n->parent, parent);
        out += std::to_string(level) + " " + n->name + "|" + std::to_string(n->attr) + "|" +
               std::to_string(static_cast<long long>(n->size)) + "|" + std::to_string(n->date) + "|" +
               (n->comment ? *n->comment : "-") + "\n";
        describeNodes(n, level + 1, out);
    }
}

inline std::string describeCatalog() {
    std::string out;
    describeNodes(catalogRoot, 1, out);
    return out;
}

inline int countNodes(const CatalogNode* parent) {
    int n = 0;
    for (const CatalogNode* c = parent->firstChild; c; c = c->next) n += 1 + countNodes(c);
    return n;
}

inline const std::string workedExample =
    "24   123904 0 FFTWORK:\r\n"
    "0        0 0 TFT\r\n"
    "WORK:\r\n"
    "32     1536 5287 FTFLETTER.TXT\r\n"
    "32    12345 4481 TFFREADME.DOC\r\n"
    "first version of the manual\r\n";
