#include "catalog/content_copies.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

constexpr const char* fullName = "xxh3-128";
constexpr const char* sampleName = "xxh3-128-sample";
constexpr const char* failureName = "unreadable";

size_t hashKey(const ContentHash& hash) {
    size_t h;
    memcpy(&h, hash.digest.data(), sizeof h);
    return h ^ size_t(hash.kind);
}

struct GroupKey {
    ContentHash hash;
    bool operator==(const GroupKey&) const = default;
};
struct GroupKeyHash {
    size_t operator()(const GroupKey& k) const { return hashKey(k.hash); }
};

double entrySize(const CatalogHit& hit) { return hit.entry->size > 0 ? hit.entry->size : 0; }

}  // namespace

std::vector<DetailField> checksumFields(const HashOutcome& outcome) {
    if (!outcome.ok()) return {{failureName, outcome.failure}};
    return {{checksumFieldName(outcome.hash.kind), outcome.hash.hex()}};
}

ContentHash checksumOf(const std::vector<DetailField>& fields) {
    for (const DetailField& f : fields) {
        std::optional<ContentHash> hash;
        if (f.field == fullName) hash = parseContentHash("full", f.value);
        if (f.field == sampleName) hash = parseContentHash("sample", f.value);
        if (hash) return *hash;
    }
    return {};
}

std::string checksumFailure(const std::vector<DetailField>& fields) {
    for (const DetailField& f : fields)
        if (f.field == failureName) return f.value;
    return {};
}

const char* checksumFieldName(HashMode kind) { return kind == HashMode::full ? fullName : sampleName; }

std::vector<DuplicateGroup> findContentDuplicates(const std::vector<CatalogHit>& hits) {
    std::unordered_map<const CatalogNode*, size_t> order;
    order.reserve(hits.size());
    for (size_t i = 0; i < hits.size(); ++i)
        if (!(hits[i].entry->attr & attrDirectory)) order.emplace(hits[i].entry, i);
    std::unordered_map<GroupKey, std::vector<size_t>, GroupKeyHash> byHash;
    forEachDetailFields(DetailTable::checksums, [&](const CatalogNode* node, const std::vector<DetailField>& fields) {
        auto found = order.find(node);
        if (found == order.end()) return;
        ContentHash hash = checksumOf(fields);
        if (hash.kind != HashMode::off) byHash[{hash}].push_back(found->second);
    });
    std::vector<DuplicateGroup> groups;
    for (auto& [key, members] : byHash) {
        if (members.size() < 2) continue;
        std::sort(members.begin(), members.end());
        DuplicateGroup& group = groups.emplace_back();
        for (size_t i : members) group.members.push_back(hits[i]);
        group.size = entrySize(group.members[0]);
        group.total = group.size * double(members.size());
        group.checksum = key.hash.hex();
        group.probable = key.hash.kind == HashMode::sample;
    }
    std::sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        if (a.probable != b.probable) return !a.probable;
        if (a.total != b.total) return a.total > b.total;
        int names = compareNames(a.members[0].entry->name, b.members[0].entry->name);
        return names != 0 ? names < 0 : a.checksum < b.checksum;
    });
    return groups;
}

void keepAcrossVolumes(std::vector<DuplicateGroup>& groups) {
    std::erase_if(groups, [](const DuplicateGroup& group) {
        for (const CatalogHit& hit : group.members)
            if (hitVolume(hit) != hitVolume(group.members[0])) return false;
        return true;
    });
}

size_t ChecksumIndex::KeyHash::operator()(const Key& k) const { return hashKey(k.hash); }

ChecksumIndex::ChecksumIndex() {
    MemberFinder members;
    forEachDetailFields(DetailTable::checksums, [&](const CatalogNode* node, const std::vector<DetailField>& fields) {
        ContentHash hash = checksumOf(fields);
        if (hash.kind == HashMode::off) return;
        CatalogNode* entry = const_cast<CatalogNode*>(node);
        entries_.emplace(Key{hash}, CatalogHit{entry, isArchiveMember(members, entry)});
    });
}

std::vector<CatalogHit> ChecksumIndex::copiesOf(const ContentHash& hash) const {
    std::vector<CatalogHit> copies;
    auto [begin, end] = entries_.equal_range(Key{hash});
    for (auto it = begin; it != end; ++it) copies.push_back(it->second);
    // The catalog's own order: by volume, then place.
    std::sort(copies.begin(), copies.end(), [](const CatalogHit& a, const CatalogHit& b) {
        if (hitVolume(a) != hitVolume(b)) return compareNames(hitVolume(a)->name, hitVolume(b)->name) < 0;
        HitPlace pa = placeOf(a), pb = placeOf(b);
        if (pa.directory != pb.directory) return pa.directory < pb.directory;
        return compareNames(a.entry->name, b.entry->name) < 0;
    });
    return copies;
}
