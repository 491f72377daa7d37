// A volume read again set against its catalogued reading, file by file:
// what is the same, what changed (size or time), what went, what came, and
// what is DAMAGED: the same size and time with another checksum, which
// only bit rot or tampering gives.
#pragma once
#include <string>
#include <vector>

#include "catalog/catalog_tree.h"
#include "platform/content_hash.h"

enum class VerifyStatus { unchanged, changed, missing, added, damaged };

struct VerifiedEntry {
    VerifyStatus status;
    std::string path;  // location in the volume and name: "\DCIM\IMG_0001.JPG"
};

// Files (not subdirectory entries) of both, catalogued ones first in
// catalog order, then the new ones. Checksums are compared where both
// readings have one of the same kind.
std::vector<VerifiedEntry> compareVolumes(const CatalogNode* catalogued, const CatalogNode* reread);

// "unchanged", "changed", "missing", "new", "DAMAGED".
const char* verifyStatusName(VerifyStatus status);

// Counts of each status, in the order above: "unchanged 3, changed 0, ...".
std::string verifySummary(const std::vector<VerifiedEntry>& entries);
// Nothing missing and nothing damaged.
bool volumeWhole(const std::vector<VerifiedEntry>& entries);

// The catalogued volume a reading stands for: the one with its serial, else
// the one with its name; none when neither is in the catalog.
const CatalogNode* cataloguedVolumeOf(const CatalogNode* reread);

// The checksums a reading for comparing should take: the kind the catalog
// holds, full before sample; off when it holds none.
HashMode verifyHashMode();
