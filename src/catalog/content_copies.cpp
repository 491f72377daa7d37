#include "catalog/content_copies.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "catalog/node_arena.h"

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
    // The digest as two numbers that order as its bytes do: compared
    // without a call per comparison, a million of them sorted.
    uint64_t high = 0, low = 0;
    Keyed(const ContentHash& h, size_t i) : hash(h), index(i) {
        for (size_t b = 0; b < 8; ++b) {
            high = high << 8 | h.digest[b];
            low = low << 8 | h.digest[b + 8];
        }
    }
    bool sameHash(const Keyed& o) const { return high == o.high && low == o.low && hash.kind == o.hash.kind; }
};
bool keyLess(const ContentHash& a, const ContentHash& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.digest < b.digest;
}
bool keyedLess(const Keyed& a, const Keyed& b) {
    if (a.hash.kind != b.hash.kind) return a.hash.kind < b.hash.kind;
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return a.index < b.index;
}
void sortKeyed(std::vector<Keyed>& keyed) { std::sort(keyed.begin(), keyed.end(), keyedLess); }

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
        std::string_view field = f.field;
        if (field == std::string_view(fullName)) hash = parseContentHash("full", f.value);
        if (field == std::string_view(sampleName)) hash = parseContentHash("sample", f.value);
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
    // Each hit's place in hits by its node's index (none: past the end).
    std::vector<size_t> order;
    for (size_t i = 0; i < hits.size(); ++i) {
        if (hits[i].entry->attr & attrDirectory) continue;
        NodeIndex at = indexOf(hits[i].entry);
        if (at >= order.size()) order.resize(std::max<size_t>(at + 1, order.size() * 2), hits.size());
        order[at] = i;
    }
    std::vector<Keyed> keyed;
    keyed.reserve(hits.size());
    OtherHashes others;
    forEachDetailFields(DetailTable::checksums, [&](const CatalogNode* node, const std::vector<DetailField>& fields) {
        NodeIndex at = indexOf(node);
        if (at >= order.size() || order[at] == hits.size()) return;
        ContentHash hash = checksumOf(fields);
        if (hash.kind != HashMode::off)
            keyed.emplace_back(hash, order[at]);
        else
            noteOtherHashes(fields, order[at], others);
    });
    sortKeyed(keyed);
    std::vector<DuplicateGroup> groups;
    for (size_t i = 0, j; i < keyed.size(); i = j) {
        for (j = i + 1; j < keyed.size() && keyed[j].sameHash(keyed[i]);) ++j;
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

ChecksumIndex::ChecksumIndex(const std::vector<ContentHash>& wanted) {
    // Only the wanted ones are kept and sorted, not the catalog's million.
    std::vector<Keyed> sought;
    for (const ContentHash& hash : wanted) sought.emplace_back(hash, 0);
    sortKeyed(sought);
    // Most of the catalog's checksums are none of them: told by one look-up.
    std::unordered_set<uint64_t> firstHalves;
    for (const Keyed& k : sought) firstHalves.insert(k.high);
    auto isSought = [&](const Keyed& k) {
        if (!firstHalves.count(k.high)) return false;
        auto at = std::lower_bound(sought.begin(), sought.end(), k, [](const Keyed& a, const Keyed& b) {
            if (a.hash.kind != b.hash.kind) return a.hash.kind < b.hash.kind;
            return a.high != b.high ? a.high < b.high : a.low < b.low;
        });
        return at != sought.end() && at->sameHash(k);
    };
    MemberFinder members;
    std::vector<Keyed> keyed;
    forEachDetailFields(DetailTable::checksums, [&](const CatalogNode* node, const std::vector<DetailField>& fields) {
        Keyed k(checksumOf(fields), hits_.size());
        if (k.hash.kind == HashMode::off || !isSought(k)) return;
        CatalogNode* entry = const_cast<CatalogNode*>(node);
        keyed.push_back(k);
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
