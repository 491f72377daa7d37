#include "catalog/content_copies.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>

namespace {

constexpr const char* fullName = "xxh3-128";
constexpr const char* sampleName = "xxh3-128-sample";
constexpr const char* failureName = "unreadable";

double entrySize(const CatalogHit& hit) { return hit.entry->size > 0 ? hit.entry->size : 0; }

// Checksums in one sorted array: equal ones side by side, found by a
// binary search; no node per entry, as a hash table of a million has.
struct Keyed {
    ContentHash hash;
    size_t index;
};
bool keyLess(const ContentHash& a, const ContentHash& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.digest < b.digest;
}
void sortKeyed(std::vector<Keyed>& keyed) {
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return keyLess(a.hash, b.hash) || (a.hash == b.hash && a.index < b.index);
    });
}

// ---- other programs' hashes (an rclone list's) ----

// Those that tell content apart as surely as a full XXH3-128: a file with
// no XXH3 checksum is identical to another that has the same value under
// the same name. (crc32 and the like are too short to prove anything.)
// In the order a group's shared value is shown by.
constexpr std::string_view strongHashes[] = {"md5",    "sha1",      "sha256",  "sha512",
                                             "blake3", "whirlpool", "dropbox", "hidrive"};

size_t hashRank(std::string_view key) {
    std::string_view name = key.substr(0, key.find(':'));
    return size_t(std::find(std::begin(strongHashes), std::end(strongHashes), name) - std::begin(strongHashes));
}

// "md5:b1946ac9..." of each hit (by index) that has no XXH3 checksum.
struct OtherHashes {
    std::vector<std::pair<std::string, size_t>> keys;
};

void noteOtherHashes(const std::vector<DetailField>& fields, size_t hit, OtherHashes& others) {
    for (const DetailField& f : fields)
        if (std::find(std::begin(strongHashes), std::end(strongHashes), f.field) != std::end(strongHashes))
            others.keys.emplace_back(f.field + ":" + f.value, hit);
}

size_t rootOf(std::unordered_map<size_t, size_t>& parent, size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

// Hits that share a value are one group, and so are hits linked through
// another hit (one remote gave md5 and sha1, another md5 alone); the group
// shows a value its first member shares, md5 before sha1 before the rest.
void addOtherHashGroups(const std::vector<CatalogHit>& hits, OtherHashes& others, std::vector<DuplicateGroup>& groups) {
    std::sort(others.keys.begin(), others.keys.end());
    std::unordered_map<size_t, size_t> parent;
    std::unordered_map<size_t, std::string> shared;  // a hit's first value that another hit has too
    for (size_t i = 0; i < others.keys.size();) {
        size_t j = i + 1;
        while (j < others.keys.size() && others.keys[j].first == others.keys[i].first) ++j;
        for (size_t k = i; j - i > 1 && k < j; ++k) {
            size_t hit = others.keys[k].second;
            parent.try_emplace(hit, hit);
            auto [at, made] = shared.try_emplace(hit, others.keys[k].first);
            if (!made && hashRank(others.keys[k].first) < hashRank(at->second)) at->second = others.keys[k].first;
            if (k > i) parent[rootOf(parent, hit)] = rootOf(parent, others.keys[i].second);
        }
        i = j;
    }
    std::map<size_t, std::vector<size_t>> members;  // by root
    for (auto& [hit, up] : parent) members[rootOf(parent, hit)].push_back(hit);
    for (auto& [root, list] : members) {
        std::sort(list.begin(), list.end());
        DuplicateGroup& group = groups.emplace_back();
        for (size_t i : list) group.members.push_back(hits[i]);
        group.size = entrySize(group.members[0]);
        group.total = group.size * double(list.size());
        group.checksum = shared[list[0]];
    }
}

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
    std::vector<Keyed> keyed;
    keyed.reserve(hits.size());
    OtherHashes others;
    forEachDetailFields(DetailTable::checksums, [&](const CatalogNode* node, const std::vector<DetailField>& fields) {
        auto found = order.find(node);
        if (found == order.end()) return;
        ContentHash hash = checksumOf(fields);
        if (hash.kind != HashMode::off)
            keyed.push_back({hash, found->second});
        else
            noteOtherHashes(fields, found->second, others);
    });
    sortKeyed(keyed);
    std::vector<DuplicateGroup> groups;
    for (size_t i = 0, j; i < keyed.size(); i = j) {
        for (j = i + 1; j < keyed.size() && keyed[j].hash == keyed[i].hash;) ++j;
        if (j - i < 2) continue;
        DuplicateGroup& group = groups.emplace_back();
        for (size_t k = i; k < j; ++k) group.members.push_back(hits[keyed[k].index]);
        group.size = entrySize(group.members[0]);
        group.total = group.size * double(j - i);
        group.checksum = keyed[i].hash.hex();
        group.probable = keyed[i].hash.kind == HashMode::sample;
    }
    addOtherHashGroups(hits, others, groups);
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

ChecksumIndex::ChecksumIndex() {
    MemberFinder members;
    std::vector<Keyed> keyed;
    forEachDetailFields(DetailTable::checksums, [&](const CatalogNode* node, const std::vector<DetailField>& fields) {
        ContentHash hash = checksumOf(fields);
        if (hash.kind == HashMode::off) return;
        CatalogNode* entry = const_cast<CatalogNode*>(node);
        keyed.push_back({hash, hits_.size()});
        hits_.push_back(CatalogHit{entry, isArchiveMember(members, entry)});
    });
    sortKeyed(keyed);
    hashes_.reserve(keyed.size());
    std::vector<CatalogHit> ordered;
    ordered.reserve(keyed.size());
    for (const Keyed& k : keyed) {
        hashes_.push_back(k.hash);
        ordered.push_back(hits_[k.index]);
    }
    hits_ = std::move(ordered);
}

std::vector<CatalogHit> ChecksumIndex::copiesOf(const ContentHash& hash) const {
    auto [begin, end] = std::equal_range(hashes_.begin(), hashes_.end(), hash, keyLess);
    std::vector<CatalogHit> copies(hits_.begin() + (begin - hashes_.begin()), hits_.begin() + (end - hashes_.begin()));
    // The catalog's own order: by volume, then place.
    std::sort(copies.begin(), copies.end(), [](const CatalogHit& a, const CatalogHit& b) {
        if (hitVolume(a) != hitVolume(b)) return compareNames(hitVolume(a)->name, hitVolume(b)->name) < 0;
        HitPlace pa = placeOf(a), pb = placeOf(b);
        if (pa.directory != pb.directory) return pa.directory < pb.directory;
        return compareNames(a.entry->name, b.entry->name) < 0;
    });
    return copies;
}
