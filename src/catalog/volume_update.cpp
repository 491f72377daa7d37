#include "catalog/volume_update.h"

#include <optional>
#include <string_view>
#include <unordered_map>

#include "catalog/catalog_journal.h"
#include "catalog/details_store.h"
#include "catalog/entry_details.h"

namespace {

using NameIndex = std::unordered_map<std::string_view, CatalogNode*>;

// The first child of each name, as findChild would find it.
NameIndex indexChildren(const CatalogNode* parent, bool byComment) {
    NameIndex index;
    for (CatalogNode* child = parent->firstChild; child; child = child->next) {
        if (byComment && !child->comment) continue;
        index.emplace(byComment ? std::string_view(*child->comment) : std::string_view(child->name), child);
    }
    return index;
}

// Puts the volume name in front of every location text of the volume.
void prefixVolumePaths(CatalogNode* volumeNode) {
    for (CatalogNode* child = volumeNode->firstChild; child; child = child->next)
        setComment(child, volumeNode->name + (child->comment ? *child->comment : std::string()));
}

}  // namespace

void updateVolumeFrom(CatalogNode* old, CatalogNode* volumeNode, std::vector<DroppedComment>* dropped) {
    moveComment(old, volumeNode);
    // The old directories by their place in the volume, which a new label leaves as it was.
    NameIndex oldDirectories;
    for (CatalogNode* d = old->firstChild; d; d = d->next)
        if (d->comment) oldDirectories.emplace(locationInVolume(old, d), d);
    std::unordered_map<CatalogNode*, NameIndex> oldEntries;
    for (CatalogNode* d = volumeNode->firstChild; d; d = d->next) {
        if (!d->comment) continue;
        auto found = oldDirectories.find(*d->comment);
        if (found == oldDirectories.end()) continue;
        auto [place, made] = oldEntries.try_emplace(found->second);
        if (made) place->second = indexChildren(found->second, false);
        for (CatalogNode* e = d->firstChild; e; e = e->next) {
            auto match = place->second.find(e->name);
            // An old entry without a comment leaves the new one's mark in place.
            if (match != place->second.end() && match->second->comment) moveComment(match->second, e);
        }
    }
    carryCommentsByIdentity(old, volumeNode, dropped);
    disposeSubtree(old);
}

bool updateVolume(CatalogNode* volumeNode, std::vector<DroppedComment>* dropped) {
    CatalogNode* old = findChild(volumeNode->name, catalogRoot);
    if (!old) return false;
    updateVolumeFrom(old, volumeNode, dropped);
    return true;
}

CatalogNode* volumeWithSerial(const CatalogNode* volumeNode) {
    std::optional<VolumeFacts> read = volumeDetails(volumeNode);
    if (!read || read->serial.empty()) return nullptr;
    for (CatalogNode* v = catalogRoot->firstChild; v; v = v->next) {
        if (v == volumeNode || v->name == volumeNode->name) continue;
        std::optional<VolumeFacts> known = volumeDetails(v);
        if (known && known->serial == read->serial && known->fileSystem == read->fileSystem) return v;
    }
    return nullptr;
}

namespace {

bool hasText(const CatalogNode* node) { return node->comment && !node->comment->empty(); }

std::string counted(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

UpdateLoss emptyUpdateLoss(const CatalogNode* volumeNode) {
    for (const CatalogNode* d = volumeNode->firstChild; d; d = d->next)
        if (d->firstChild) return {};
    const CatalogNode* old = findChild(volumeNode->name, catalogRoot);
    if (!old) return {};
    UpdateLoss loss;
    loss.comments = hasText(old) ? 1 : 0;
    for (const CatalogNode* d = old->firstChild; d; d = d->next)
        for (const CatalogNode* e = d->firstChild; e; e = e->next) {
            ++loss.entries;
            if (hasText(e)) ++loss.comments;
        }
    if (loss.entries == 0) return {};
    return loss;
}

std::string updateLossText(const UpdateLoss& loss) {
    std::string text = counted(loss.entries, "entry", "entries");
    if (loss.comments) text += " and " + counted(loss.comments, "comment", "comments");
    return text;
}

void insertReadVolume(CatalogNode* volumeNode) {
    prefixVolumePaths(volumeNode);
    insertChild(volumeNode, catalogRoot);
    noteVolumeRead(volumeNode->name);
    catalogChanged = true;
}
