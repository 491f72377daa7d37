#include "catalog/volume_builder.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/memory.h"
#include "catalog/entry_details.h"

namespace {
void link(CatalogNode* parent, const std::vector<CatalogNode*>& children) {
    CatalogNode* last = nullptr;
    for (CatalogNode* child : children) {
        child->parent = parent;
        (last ? last->next : parent->firstChild) = child;
        last = child;
    }
}

// Enough budget left for the next node and its comment.
bool roomForNode() { return freeMemory() > scanReserve; }

CatalogNode* entryNode(ListedEntry& listed) {
    CatalogNode* node = newNode(listed.name);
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
        facts.linkTarget = std::move(listed.target);
        noteEntryFacts(node, facts);
    }
    return node;
}

bool buildHolder(CatalogNode* volumeNode, ListedHolder& holder, CatalogNode** made) {
    CatalogNode* node = newNode();
    *made = node;
    setComment(node, volumeNode->name + holder.path);
    // By name; equal names keep the list's order, so that an export read
    // back lists them as before.
    std::stable_sort(holder.entries.begin(), holder.entries.end(),
                     [](const ListedEntry& a, const ListedEntry& b) { return compareNames(a.name, b.name) < 0; });
    std::vector<CatalogNode*> entries;
    entries.reserve(holder.entries.size());
    bool room = true;
    for (auto e = holder.entries.begin(); e != holder.entries.end() && room; ++e) {
        room = roomForNode();
        if (room) entries.push_back(entryNode(*e));
    }
    link(node, entries);
    holder.entries = {};
    return room;
}
}  // namespace

uint8_t listedAttributes(bool directory, uint32_t mode, std::string_view name) {
    uint8_t attr = directory ? attrDirectory : attrArchive;
    if (mode && !(mode & S_IWUSR)) attr |= attrReadOnly;
    if (!name.empty() && name[0] == '.') attr |= attrHidden;
    return attr;
}

ListedHolder& holderFor(ListedVolume& volume, std::string_view path, bool archive, bool used) {
    auto found = volume.holderAt.find(std::string(path));
    size_t at;
    if (found != volume.holderAt.end()) {
        at = found->second;
    } else {
        if (!path.empty() && !archive) {
            size_t slash = path.rfind('\\');
            std::string_view parent = path.substr(0, slash);
            ListedEntry entry;
            entry.name = path.substr(slash + 1);
            entry.size = -1;
            entry.attr = attrDirectory;
            holderFor(volume, parent, false, false).entries.push_back(std::move(entry));
        }
        at = volume.holders.size();
        volume.holderAt.emplace(std::string(path), at);
        volume.holders.push_back(ListedHolder{std::string(path), {}, false});
    }
    ListedHolder& holder = volume.holders[at];
    if (used && holder.firstUse == SIZE_MAX) holder.firstUse = volume.uses++;
    return holder;
}

bool addDirectory(ListedVolume& volume, std::string_view parent, ListedEntry entry) {
    std::string path = std::string(parent) + "\\" + entry.name;
    auto found = volume.holderAt.find(path);
    if (found != volume.holderAt.end()) {
        ListedHolder& holder = volume.holders[found->second];
        if (holder.listed) return false;
        holder.listed = true;
        // Implied before by an entry inside it: the listed entry's date wins.
        for (ListedEntry& e : holderFor(volume, parent).entries)
            if (e.name == entry.name && (e.attr & attrDirectory)) e = std::move(entry);
        return true;
    }
    holderFor(volume, parent).entries.push_back(std::move(entry));
    volume.holderAt.emplace(path, volume.holders.size());
    volume.holders.push_back(ListedHolder{path, {}, true});
    return true;
}

CatalogNode* buildVolume(ListedVolume& volume) {
    NodeOwner volumeNode(newNode(volume.name + ":"));
    volumeNode->attr = attrDirectory | attrVolume;
    volumeNode->size = volume.freeBytes;
    if (volume.comment) setComment(volumeNode.get(), *volume.comment);
    if (volume.holders.empty()) holderFor(volume, "");
    std::vector<ListedHolder*> order;
    for (ListedHolder& holder : volume.holders) order.push_back(&holder);
    std::stable_sort(order.begin(), order.end(),
                     [](const ListedHolder* a, const ListedHolder* b) { return a->firstUse < b->firstUse; });
    std::vector<CatalogNode*> holders;
    bool room = true;
    for (ListedHolder* holder : order) {
        CatalogNode* made = nullptr;
        room = roomForNode() && buildHolder(volumeNode.get(), *holder, &made);
        if (made) holders.push_back(made);
        if (!room) break;
    }
    link(volumeNode.get(), holders);
    return room ? volumeNode.release() : nullptr;
}
