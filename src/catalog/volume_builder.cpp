#include "catalog/volume_builder.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/memory.h"
#include "catalog/entry_details.h"

namespace {
// Enough budget left for the next node and its comment.
bool roomForNode(ListedVolume& volume) {
    if (!volume.full && freeMemory() <= scanReserve) volume.full = true;
    return !volume.full;
}

// The entry's fields on its node, and its details noted.
void fill(CatalogNode* node, const ListedEntry& listed) {
    node->size = listed.size;
    node->date = listed.date;
    node->attr = listed.attr;
    if (listed.comment) setComment(node, *listed.comment);
    if (listed.kind != EntryKind::unknown) {
        EntryFacts facts;
        facts.kind = listed.kind;
        facts.hasTime = listed.hasTime;
        facts.mtimeSeconds = listed.seconds;
        facts.mtimeNanos = listed.nanos;
        facts.linkTarget = listed.target;
        noteEntryFacts(node, facts);
    }
    if (!listed.checksums.empty()) noteDetailFields(node, DetailTable::checksums, listed.checksums);
}

// By name; equal names keep the list's order, so that an export read back
// lists them as before.
void sortEntries(ListedHolder& holder) {
    if (holder.sorted) return;
    std::vector<CatalogNode*> entries;
    for (CatalogNode* e = holder.node->firstChild; e; e = e->next) entries.push_back(e);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CatalogNode* a, const CatalogNode* b) { return compareNames(a->name, b->name) < 0; });
    holder.node->firstChild = entries.front();
    for (size_t i = 0; i + 1 < entries.size(); ++i) entries[i]->next = entries[i + 1];
    entries.back()->next = nullptr;
    holder.sorted = true;
}
}  // namespace

uint8_t listedAttributes(bool directory, uint32_t mode, std::string_view name) {
    uint8_t attr = directory ? attrDirectory : attrArchive;
    if (mode && !(mode & S_IWUSR)) attr |= attrReadOnly;
    if (!name.empty() && name[0] == '.') attr |= attrHidden;
    return attr;
}

void addEntry(ListedVolume& volume, ListedHolder& holder, const ListedEntry& entry) {
    if (!holder.node || !roomForNode(volume)) return;
    CatalogNode* node = newNode(entry.name);
    fill(node, entry);
    node->parent = holder.node.get();
    if (holder.last) {
        if (holder.sorted && compareNames(holder.last->name, node->name) > 0) holder.sorted = false;
        holder.last->next = node;
    } else {
        holder.node->firstChild = node;
    }
    holder.last = node;
}

ListedHolder& holderFor(ListedVolume& volume, std::string_view path, bool archive, bool used) {
    auto found = volume.holderAt.find(std::string(path));
    size_t at;
    if (found != volume.holderAt.end()) {
        at = found->second;
    } else {
        if (!path.empty() && !archive) {
            size_t slash = path.rfind('\\');
            ListedEntry entry;
            entry.name = path.substr(slash + 1);
            entry.size = -1;
            entry.attr = attrDirectory;
            addEntry(volume, holderFor(volume, path.substr(0, slash), false, false), entry);
        }
        at = volume.holders.size();
        volume.holderAt.emplace(std::string(path), at);
        ListedHolder& made = volume.holders.emplace_back();
        made.path = path;
        if (roomForNode(volume)) made.node.reset(newNode());
    }
    ListedHolder& holder = volume.holders[at];
    if (used && holder.firstUse == SIZE_MAX) holder.firstUse = volume.uses++;
    return holder;
}

bool addDirectory(ListedVolume& volume, std::string_view parent, const ListedEntry& entry) {
    std::string path = std::string(parent) + "\\" + entry.name;
    auto found = volume.holderAt.find(path);
    if (found != volume.holderAt.end()) {
        ListedHolder& holder = volume.holders[found->second];
        if (holder.listed) return false;
        holder.listed = true;
        // Implied before by an entry inside it: the listed entry's date wins.
        ListedHolder& above = holderFor(volume, parent);
        for (CatalogNode* e = above.node ? above.node->firstChild : nullptr; e; e = e->next)
            if (e->name == entry.name && (e->attr & attrDirectory)) fill(e, entry);
        return true;
    }
    addEntry(volume, holderFor(volume, parent), entry);
    volume.holderAt.emplace(path, volume.holders.size());
    ListedHolder& made = volume.holders.emplace_back();
    made.path = std::move(path);
    made.listed = true;
    if (roomForNode(volume)) made.node.reset(newNode());
    return true;
}

CatalogNode* buildVolume(ListedVolume& volume) {
    if (volume.holders.empty()) holderFor(volume, "");
    if (!roomForNode(volume)) return nullptr;
    NodeOwner volumeNode(newNode(volume.name + ":"));
    volumeNode->attr = attrDirectory | attrVolume;
    volumeNode->size = volume.freeBytes;
    if (volume.comment) setComment(volumeNode.get(), *volume.comment);
    std::vector<ListedHolder*> order;
    for (ListedHolder& holder : volume.holders) order.push_back(&holder);
    std::stable_sort(order.begin(), order.end(),
                     [](const ListedHolder* a, const ListedHolder* b) { return a->firstUse < b->firstUse; });
    CatalogNode* last = nullptr;
    for (ListedHolder* holder : order) {
        if (!roomForNode(volume)) return nullptr;
        sortEntries(*holder);
        CatalogNode* node = holder->node.release();
        setComment(node, volumeNode->name + holder->path);
        node->parent = volumeNode.get();
        (last ? last->next : volumeNode->firstChild) = node;
        last = node;
    }
    return volumeNode.release();
}
