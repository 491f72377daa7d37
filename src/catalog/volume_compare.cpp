#include "catalog/volume_compare.h"

#include <unordered_map>

#include "catalog/content_copies.h"
#include "catalog/details_store.h"
#include "catalog/entry_details.h"

namespace {

struct FileOf {
    std::string path;
    const CatalogNode* node;
};

// The files of a volume with their paths, in catalog order.
std::vector<FileOf> filesOf(const CatalogNode* volume) {
    std::vector<FileOf> files;
    for (const CatalogNode* holder = volume->firstChild; holder; holder = holder->next) {
        std::string location(locationInVolume(volume, holder));
        for (const CatalogNode* entry = holder->firstChild; entry; entry = entry->next)
            if (!(entry->attr & attrDirectory))
                files.push_back({location + (location.ends_with('\\') ? "" : "\\") + std::string(entry->name), entry});
    }
    return files;
}

// The same size and time, by the whole time where both readings have it.
bool sameRecord(const CatalogNode* a, const CatalogNode* b) {
    if (a->size != b->size) return false;
    std::optional<EntryDetails> da = entryDetails(a), db = entryDetails(b);
    if (da && db && da->facts.hasTime && db->facts.hasTime)
        return da->facts.mtimeSeconds == db->facts.mtimeSeconds && da->facts.mtimeNanos == db->facts.mtimeNanos;
    return a->date == b->date;
}

VerifyStatus statusOf(const CatalogNode* old, const CatalogNode* now) {
    if (!sameRecord(old, now)) return VerifyStatus::changed;
    ContentHash before = checksumOf(detailFields(old, DetailTable::checksums));
    ContentHash after = checksumOf(detailFields(now, DetailTable::checksums));
    bool comparable = before.kind != HashMode::off && before.kind == after.kind;
    return comparable && before != after ? VerifyStatus::damaged : VerifyStatus::unchanged;
}

}  // namespace

std::vector<VerifiedEntry> compareVolumes(const CatalogNode* catalogued, const CatalogNode* reread) {
    std::vector<FileOf> now = filesOf(reread);
    std::unordered_map<std::string, const CatalogNode*> byPath;
    for (const FileOf& f : now) byPath.emplace(f.path, f.node);
    std::vector<VerifiedEntry> result;
    for (const FileOf& f : filesOf(catalogued)) {
        auto found = byPath.find(f.path);
        if (found == byPath.end()) {
            result.push_back({VerifyStatus::missing, f.path});
            continue;
        }
        result.push_back({statusOf(f.node, found->second), f.path});
        byPath.erase(found);
    }
    for (const FileOf& f : now)
        if (byPath.count(f.path)) result.push_back({VerifyStatus::added, f.path});
    return result;
}

const char* verifyStatusName(VerifyStatus status) {
    switch (status) {
        case VerifyStatus::unchanged:
            return "unchanged";
        case VerifyStatus::changed:
            return "changed";
        case VerifyStatus::missing:
            return "missing";
        case VerifyStatus::added:
            return "new";
        case VerifyStatus::damaged:
            return "DAMAGED";
    }
    return "";
}

std::string verifySummary(const std::vector<VerifiedEntry>& entries) {
    int counts[5] = {};
    for (const VerifiedEntry& e : entries) ++counts[int(e.status)];
    const VerifyStatus order[] = {VerifyStatus::unchanged, VerifyStatus::changed, VerifyStatus::missing,
                                  VerifyStatus::added, VerifyStatus::damaged};
    std::string summary;
    for (VerifyStatus s : order)
        summary.append(summary.empty() ? "" : ", ")
            .append(verifyStatusName(s))
            .append(" ")
            .append(std::to_string(counts[int(s)]));
    return summary;
}

bool volumeWhole(const std::vector<VerifiedEntry>& entries) {
    for (const VerifiedEntry& e : entries)
        if (e.status == VerifyStatus::missing || e.status == VerifyStatus::damaged) return false;
    return true;
}

const CatalogNode* cataloguedVolumeOf(const CatalogNode* reread) {
    std::optional<VolumeFacts> facts = volumeDetails(reread);
    if (facts && !facts->serial.empty())
        for (const CatalogNode* v = catalogRoot->firstChild; v; v = v->next) {
            std::optional<VolumeFacts> known = volumeDetails(v);
            if (known && known->serial == facts->serial) return v;
        }
    return findChild(reread->name, catalogRoot);
}

HashMode verifyHashMode() {
    bool full = false, sample = false;
    forEachDetailFields(DetailTable::checksums, [&](const CatalogNode*, const std::vector<DetailField>& fields) {
        HashMode kind = checksumOf(fields).kind;
        full = full || kind == HashMode::full;
        sample = sample || kind == HashMode::sample;
    });
    return full ? HashMode::full : sample ? HashMode::sample : HashMode::off;
}
