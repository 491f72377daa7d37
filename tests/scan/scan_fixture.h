// Shared pieces of the disk reader's tests: trees built on disk, archives
// built byte by byte, and a fixture whose drive A is a directory of the test.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_tree.h"
#include "harness.h"
#include "scan/directory_walk.h"
#include "tree_helpers.h"

// Output of a shell command run in the C.UTF-8 locale (its errors thrown
// away); the test fails when the command does not succeed.
std::string toolOutput(const std::string& command);

// Local noon of a day, as seconds.
int64_t localNoon(int year, int month, int day);
void setModified(const std::string& path, int64_t seconds);

// One member of a .ARC archive: header and packed data; the end header.
std::string arcMember(std::string_view name, std::string_view data, uint16_t date, uint32_t originalSize);
std::string arcEnd();

// The tree under node as lines "name|attr|size|date|comment", preorder,
// indented by level.
std::string treeText(const CatalogNode* node, int level = 0);

class ScanTest : public ProgramTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Creates directories (and parents) below the test directory.
    void makeDir(std::string_view name) const;
    // Drive A stands for this directory of the test.
    void mapDriveA(std::string_view name) const;
    // Reads a typed path into a new volume node; the node, or none on failure.
    CatalogNode* readPath(const std::string& typed);
    // The volume node of that name under the root.
    CatalogNode* volume(std::string_view name) const;
    // The directory or archive node of a volume read but not inserted,
    // by its relative path.
    CatalogNode* directoryOf(CatalogNode* volume, std::string_view relative) const;
    CatalogNode* read = nullptr;             // the last volume readPath gave
    VolumeRead lastRead = VolumeRead::read;  // what that reading came to
};
