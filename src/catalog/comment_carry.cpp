#include "catalog/comment_carry.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <tuple>

#include "catalog/entry_details.h"

namespace {

struct Identity {
    uint64_t inode = 0;  // 0 in the second round, which matches without it
    uint64_t size = 0;
    int64_t seconds = 0;
    uint32_t nanos = 0;
    auto operator<=>(const Identity&) const = default;
};

std::optional<Identity> identityOf(const EntryDetails& d, bool byInode) {
    if (!d.facts.hasTime || d.facts.kind == EntryKind::directory) return std::nullopt;
    if (byInode && !d.facts.hasIdentity) return std::nullopt;
    return Identity{byInode ? d.facts.inode : 0, d.size, d.facts.mtimeSeconds, d.facts.mtimeNanos};
}

bool checksumsDiffer(const CatalogNode* a, const CatalogNode* b) {
    std::vector<DetailField> x = detailFields(a, DetailTable::checksums), y = detailFields(b, DetailTable::checksums);
    for (const DetailField& one : x)
        for (const DetailField& other : y)
            if (one.field == other.field && one.value != other.value) return true;
    return false;
}

bool hasText(const CatalogNode* node) { return node->comment && !node->comment->empty(); }

// The new entries without a comment, by identity; a second entry of the
// same identity makes it ambiguous (null).
std::map<Identity, CatalogNode*> freeEntries(CatalogNode* volume, bool byInode) {
    std::map<Identity, CatalogNode*> index;
    for (CatalogNode* d = volume->firstChild; d; d = d->next)
        for (CatalogNode* e = d->firstChild; e; e = e->next) {
            if (e->comment) continue;
            std::optional<EntryDetails> details = entryDetails(e);
            std::optional<Identity> id = details ? identityOf(*details, byInode) : std::nullopt;
            if (!id) continue;
            auto [place, made] = index.try_emplace(*id, e);
            if (!made) place->second = nullptr;
        }
    return index;
}

void carryRound(CatalogNode* oldVolume, CatalogNode* newVolume, bool byInode) {
    std::map<Identity, CatalogNode*> candidates = freeEntries(newVolume, byInode);
    for (CatalogNode* d = oldVolume->firstChild; d; d = d->next)
        for (CatalogNode* e = d->firstChild; e; e = e->next) {
            if (!hasText(e)) continue;
            std::optional<EntryDetails> details = entryDetails(e);
            std::optional<Identity> id = details ? identityOf(*details, byInode) : std::nullopt;
            auto found = id ? candidates.find(*id) : candidates.end();
            if (found == candidates.end() || !found->second || checksumsDiffer(e, found->second)) continue;
            moveComment(e, found->second);
            candidates.erase(found);
        }
}

std::string withoutColon(const std::string& name) {
    return name.ends_with(':') ? name.substr(0, name.size() - 1) : name;
}

}  // namespace

void carryCommentsByIdentity(CatalogNode* oldVolume, CatalogNode* newVolume, std::vector<DroppedComment>* dropped) {
    carryRound(oldVolume, newVolume, true);
    carryRound(oldVolume, newVolume, false);
    if (!dropped) return;
    for (const CatalogNode* d = oldVolume->firstChild; d; d = d->next)
        for (const CatalogNode* e = d->firstChild; e; e = e->next)
            if (hasText(e)) {
                std::string location = d->comment ? *d->comment : std::string();
                if (location.starts_with(oldVolume->name)) location.erase(0, oldVolume->name.size());
                dropped->push_back({withoutColon(oldVolume->name), location, e->name, *e->comment});
            }
}

std::string droppedCommentLine(const DroppedComment& d) {
    return d.volume + "\t" + (d.location.empty() ? "\\" : d.location) + "\t" + d.name + "\t" + d.comment;
}

std::string reportDroppedComments(const std::string& catalogPath, const std::vector<DroppedComment>& dropped) {
    if (dropped.empty()) return {};
    std::string path = catalogPath + ".dropped-comments.txt";
    std::FILE* out = std::fopen(path.c_str(), "a");
    if (!out) return {};
    std::time_t now = std::time(nullptr);
    std::fprintf(out, "# %s: comments of entries no longer found, not carried over\n",
                 isoDateTime(int64_t(now)).c_str());
    for (const DroppedComment& d : dropped) std::fprintf(out, "%s\n", droppedCommentLine(d).c_str());
    bool ok = std::fclose(out) == 0;
    return ok ? path : std::string();
}
