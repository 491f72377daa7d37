#include "catalog/catalog_journal.h"

#include "catalog/entry_details.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

CatalogJournal catalogJournal;

void resetCatalogJournal() { catalogJournal = CatalogJournal{}; }

namespace {

template <typename T>
bool contains(const std::vector<T>& list, const T& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

template <typename T>
void removeItem(std::vector<T>& list, const T& item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Volumes sit under the root, entries under a directory or archive node
// under a volume; the nodes between carry location texts, not comments.
std::optional<EntryKey> keyOf(const CatalogNode* node) {
    const CatalogNode* up = node->parent;
    if (!up) return std::nullopt;
    if (!up->parent) return EntryKey{node->name, {}, {}};
    const CatalogNode* volume = up->parent;
    if (!volume->parent || volume->parent->parent || !up->comment) return std::nullopt;
    return EntryKey{volume->name, *up->comment, node->name};
}

CatalogNode* findNode(CatalogNode* root, const EntryKey& key) {
    CatalogNode* volume = findChild(key.volume, root);
    if (!volume || (key.location.empty() && key.name.empty())) return volume;
    for (CatalogNode* d = volume->firstChild; d; d = d->next)
        if (d->comment && *d->comment == key.location) return findChild(key.name, d);
    return nullptr;
}

void putComment(CatalogNode* node, const OptionalText& text) {
    if (text)
        setComment(node, *text);
    else
        clearComment(node);
}

bool readHere(const EntryKey& key) { return contains(catalogJournal.volumesRead, key.volume); }

CatalogNode* copySubtree(const CatalogNode* from) {
    CatalogNode* to = newNode(from->name);
    to->attr = from->attr;
    to->size = from->size;
    to->date = from->date;
    to->erased = from->erased;
    copyNodeDetails(from, to);
    if (from->comment) setComment(to, *from->comment);
    CatalogNode* last = nullptr;
    for (const CatalogNode* child = from->firstChild; child; child = child->next) {
        CatalogNode* copy = copySubtree(child);
        copy->parent = to;
        (last ? last->next : to->firstChild) = copy;
        last = copy;
    }
    return to;
}

// The file's comments of a volume that this session read again: its text
// for every entry it still has (this session's own changes to it, the
// conflicts included, are decided in it already). The directory nodes keep
// their location texts.
void takeTheirComments(CatalogNode* ours, const CatalogNode* theirs) {
    putComment(ours, commentOf(theirs));
    std::unordered_map<std::string_view, const CatalogNode*> theirDirectories;
    for (const CatalogNode* d = theirs->firstChild; d; d = d->next)
        if (d->comment) theirDirectories.emplace(*d->comment, d);
    for (CatalogNode* d = ours->firstChild; d; d = d->next) {
        auto place = d->comment ? theirDirectories.find(*d->comment) : theirDirectories.end();
        if (place == theirDirectories.end()) continue;
        std::unordered_map<std::string_view, const CatalogNode*> theirEntries;
        for (const CatalogNode* e = place->second->firstChild; e; e = e->next) theirEntries.emplace(e->name, e);
        for (CatalogNode* e = d->firstChild; e; e = e->next) {
            auto match = theirEntries.find(e->name);
            if (match != theirEntries.end()) putComment(e, commentOf(match->second));
        }
    }
}

void replaceWithOurVolume(CatalogNode* root, const std::string& name) {
    CatalogNode* ours = findChild(name, catalogRoot);
    if (!ours) return;
    CatalogNode* copy = copySubtree(ours);
    if (CatalogNode* theirs = findChild(name, root)) {
        takeTheirComments(copy, theirs);
        disposeSubtree(theirs);
    }
    insertChild(copy, root);
}

}  // namespace

OptionalText commentOf(const CatalogNode* node) { return node->comment ? OptionalText(*node->comment) : std::nullopt; }

void noteCommentChange(const CatalogNode* node, const OptionalText& before) {
    std::optional<EntryKey> key = keyOf(node);
    if (!key) return;
    for (CommentChange& change : catalogJournal.comments)
        if (change.key == *key) {
            change.after = commentOf(node);
            return;
        }
    catalogJournal.comments.push_back({*key, before, commentOf(node)});
}

void noteErased(const CatalogNode* node) {
    if (std::optional<EntryKey> key = keyOf(node)) catalogJournal.erased.push_back(*key);
}

void noteVolumeRead(const std::string& name) {
    removeItem(catalogJournal.volumesDeleted, name);
    if (!contains(catalogJournal.volumesRead, name)) catalogJournal.volumesRead.push_back(name);
}

void noteVolumeDeleted(const std::string& name) {
    removeItem(catalogJournal.volumesRead, name);
    if (!contains(catalogJournal.volumesDeleted, name)) catalogJournal.volumesDeleted.push_back(name);
}

std::vector<CommentConflict> findConflicts(const CatalogNode* theirs) {
    std::vector<CommentConflict> conflicts;
    auto* root = const_cast<CatalogNode*>(theirs);
    for (const CommentChange& change : catalogJournal.comments) {
        if (contains(catalogJournal.erased, change.key)) continue;
        CatalogNode* node = findNode(root, change.key);
        if (!node) continue;
        OptionalText now = commentOf(node);
        if (now != change.before && now != change.after) conflicts.push_back({change.key, change.after, now});
    }
    return conflicts;
}

int replayJournal(CatalogNode* theirs, const std::vector<CommentConflict>& decided) {
    CatalogJournal& journal = catalogJournal;
    int gone = 0;
    for (const EntryKey& key : journal.erased)
        if (CatalogNode* node = findNode(theirs, key)) disposeSubtree(node);
    for (CommentChange& change : journal.comments) {
        if (contains(journal.erased, change.key)) continue;
        CatalogNode* node = findNode(theirs, change.key);
        if (!node) {
            gone += readHere(change.key) ? 0 : 1;
            continue;
        }
        OptionalText now = commentOf(node);
        bool keepOurs = now == change.before;
        for (const CommentConflict& conflict : decided)
            if (conflict.key == change.key) keepOurs = conflict.keepOurs;
        if (keepOurs)
            putComment(node, change.after);
        else
            change.after = now;
        change.before = now;
    }
    for (const std::string& name : journal.volumesDeleted)
        if (CatalogNode* volume = findChild(name, theirs)) disposeSubtree(volume);
    for (const std::string& name : journal.volumesRead) replaceWithOurVolume(theirs, name);
    return gone;
}
