// Shared helpers of the browser tests: small catalogs built in memory and a
// way to stop a screen where it waits for the next key.
#pragma once
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/list_box.h"
#include "catalog/catalog_tree.h"
#include "harness.h"
#include "screen/grid.h"

// A volume node with its root directory node; returns the directory node.
inline CatalogNode* addVolume(const std::string& label, double freeBytes = 0) {
    CatalogNode* volume = newNode(label + ":");
    volume->attr = attrVolume | attrDirectory;
    volume->size = freeBytes;
    insertChild(volume, catalogRoot);
    CatalogNode* dir = newNode();
    setComment(dir, label + ":");
    insertChild(dir, volume);
    return dir;
}

// A further directory node of the volume of root, with its location text.
inline CatalogNode* addDirectory(CatalogNode* root, const std::string& location) {
    CatalogNode* dir = newNode();
    setComment(dir, location);
    insertChild(dir, root->parent);
    return dir;
}

inline CatalogNode* addEntry(CatalogNode* dir, const std::string& name, double size = 100, int date = 0x14A7,
                             uint8_t attr = attrArchive) {
    CatalogNode* e = newNode(name);
    e->attr = attr;
    e->size = size;
    e->date = int16_t(date);
    insertChild(e, dir);
    return e;
}

// An entry erased by the E key.
inline CatalogNode* addErasedEntry(CatalogNode* dir) {
    CatalogNode* e = addEntry(dir, std::string(erasedName));
    markErased(e);
    return e;
}

inline CatalogNode* addSubdirectory(CatalogNode* dir, const std::string& name) {
    return addEntry(dir, name, -1, 0x14A7, attrDirectory);
}

// Names like "F01.TXT" .. in one directory of volume DISK1.
inline CatalogNode* addNumberedFiles(int count, const std::string& volume = "DISK1") {
    CatalogNode* dir = addVolume(volume);
    for (int i = 1; i <= count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.TXT", i);
        addEntry(dir, name, i);
    }
    return dir;
}

inline std::vector<std::string> namesOf(const EntryList& list) {
    std::vector<std::string> names;
    for (const CatalogNode* node : list.items) names.push_back(node->name);
    return names;
}

class BrowserTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        resetBrowserState();
    }
    // Runs a screen until it waits for a key after the script ran out, so the
    // test sees what the user sees at that moment; false if it returned first.
    static bool runUntilIdle(const std::function<void()>& screen) { return runsOutOfKeys(screen); }
    // The list line of the bar or of an entry: 20 characters from column c + 1.
    static std::string listLine(int level, int index) { return textAt(level + 2 + (index - 1) % 12, level + 1, 20); }
};
