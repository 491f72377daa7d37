// Copies found by content, from the checksums the details store holds:
// groups of identical files (full checksums) and of probable ones (equal
// samples), and the catalogued copies of files of the running system.
#pragma once
#include <unordered_map>
#include <vector>

#include "catalog/catalog_query.h"
#include "catalog/entry_details.h"
#include "platform/content_hash.h"

// The rows a checksum is stored as: under its kind's name, or the reason
// there is none under "unreadable".
std::vector<DetailField> checksumFields(const HashOutcome& outcome);
// The checksum among an entry's rows; kind off when there is none.
ContentHash checksumOf(const std::vector<DetailField>& fields);
// Why the rows hold no checksum; empty when nothing was said.
std::string checksumFailure(const std::vector<DetailField>& fields);
// The row's name for a checksum of that kind: "xxh3-128", "xxh3-128-sample".
const char* checksumFieldName(HashMode kind);

// Groups of hits with equal checksums: identical ones first, then probable
// ones, each by total size (biggest first); members in the hits' order.
std::vector<DuplicateGroup> findContentDuplicates(const std::vector<CatalogHit>& hits);
// Drops the groups whose members all lie on one volume.
void keepAcrossVolumes(std::vector<DuplicateGroup>& groups);

// What was found for one file of the running system.
struct CopyHit {
    CatalogHit hit;
    bool probable = false;  // equal samples only
};
struct LocalCopies {
    std::string path;
    double size = 0;
    std::string checksum;  // empty when the file could not be read
    std::string failure;   // why it could not
    std::vector<CopyHit> copies;
};

// The catalogued entries with one of the wanted checksums, found by it.
class ChecksumIndex {
public:
    explicit ChecksumIndex(const std::vector<ContentHash>& wanted);
    // The entries with this checksum (of its kind).
    std::vector<CatalogHit> copiesOf(const ContentHash& hash) const;

private:
    std::vector<ContentHash> hashes_;  // sorted
    std::vector<CatalogHit> hits_;     // beside their checksums
};
