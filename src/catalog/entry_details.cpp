#include "catalog/entry_details.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "catalog/catalog_journal.h"
#include "catalog/details_store.h"
#include "platform/volume_entry.h"

namespace {

SessionDetails session;
// The store of the catalog loaded or last saved; closed when there is none.
DetailsStore attached;
// The catalog file was not the one the store was saved with: rows of
// entries it no longer has are looked for at the next save.
bool pruneAtSave = false;

// The stored rows of the directory last asked about, so that a walk over its
// entries costs one query.
struct CachedDirectory {
    const CatalogNode* directory = nullptr;
    std::unordered_map<std::string, EntryDetails> rows;
};
CachedDirectory cached;

struct Place {
    const CatalogNode* volume = nullptr;
    const CatalogNode* directory = nullptr;
};

// Entries sit under a directory or archive node under a volume.
Place placeOf(const CatalogNode* entry) {
    const CatalogNode* d = entry->parent;
    if (!d || !d->parent || !d->parent->parent || d->parent->parent->parent) return {};
    return {d->parent, d};
}

bool isVolume(const CatalogNode* node) { return node->parent && !node->parent->parent; }

uint64_t wholeSize(const CatalogNode* node) { return node->size > 0 ? uint64_t(std::llround(node->size)) : 0; }

// A stored row describes the entry the catalog holds: same size, and a
// directory for a directory.
bool rowFits(const CatalogNode* entry, const EntryDetails& row) {
    bool directory = entry->attr & attrDirectory;
    if (directory != (row.facts.kind == EntryKind::directory)) return false;
    return directory || row.size == wholeSize(entry);
}

bool readInThisSession(const Place& place) { return session.volumes.count(place.volume) != 0; }

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The state of the store at path now, the attached one opened again (another
// program may have replaced the file since the load).
StoreState storeStateNow(const std::string& path, std::string* why) {
    if (!attached.path.empty()) {
        std::string ignored;
        openStore(attached, attached.path, &ignored);
    }
    if (attached.path == path && attached.db) return StoreState::ok;
    DetailsStore probe;
    return openStore(probe, path, why);
}

DetailsResult notSaved(const std::string& why, const std::string& path) {
    return {false, "DETAILS NOT SAVED: " + why + ": " + baseName(path)};
}

// Writes the rows on a thread of their own while writeCatalog (when there is
// one) writes the catalog file, then puts the store in place once that is
// saved. *catalogSaved: what writeCatalog gave.
void startOnThread(const std::string& path, const StoreWrite& write, const CatalogWrite& writeCatalog,
                   bool* catalogSaved, PendingStore& pending) {
    DetailsStore* from = attached.db ? &attached : nullptr;
    auto start = [&] {
        try {
            startStore(path, from, write, &pending);
        } catch (const std::bad_alloc&) {
            pending.ok = false;
            pending.why = "out of memory";
        }
    };
    // Joined however the catalog's write ends, an exception included.
    struct Joined {
        std::thread thread;
        ~Joined() {
            if (thread.joinable()) thread.join();
        }
    } writer;
    try {
        writer.thread = std::thread(start);
    } catch (const std::system_error&) {
        start();  // no thread to be had: one after the other
    }
    *catalogSaved = writeCatalog();
}

DetailsResult saveTo(const std::string& catalogPath, const CatalogNode* root, const CatalogWrite& writeCatalog,
                     bool* catalogSaved) {
    std::string path = detailsStorePath(catalogPath);
    std::string why;
    StoreState state = storeStateNow(path, &why);
    DetailsResult refused;
    if (state == StoreState::locked) refused = notSaved("in use by another program", path);
    if (state == StoreState::newer || state == StoreState::older) refused = notSaved(why + ", left as it is", path);
    // A catalog without details gets no store.
    bool none = state == StoreState::absent && !attached.db && session.empty();
    if (!refused.ok || none || !root) {
        *catalogSaved = writeCatalog();
        return refused;
    }
    StoreWrite write{root, &session, pruneAtSave || !catalogJournal.erased.empty()};
    PendingStore pending;
    startOnThread(path, write, writeCatalog, catalogSaved, pending);
    bool keep = *catalogSaved;
    // A damaged store may still be mended with the sqlite3 shell: set aside, not lost.
    if (keep && state == StoreState::damaged && ::rename(path.c_str(), (path + ".damaged").c_str()) != 0) {
        finishStore(pending, false, "", &why);
        return notSaved("cannot set it aside", path);
    }
    bool placed = finishStore(pending, keep, catalogStamp(catalogPath), &why);
    if (keep && !placed) return notSaved(why, path);
    return {};
}

bool alreadySaved() { return true; }

}  // namespace

bool entryFactsKept = true;

void noteEntryFacts(const CatalogNode* entry, const EntryFacts& facts) {
    if (entryFactsKept) session.entries.note(entry, facts);
}

void noteVolumeFacts(const CatalogNode* volume, const VolumeFacts& facts) { session.volumes[volume] = facts; }

void noteDetailFields(const CatalogNode* entry, DetailTable table, std::vector<DetailField> fields) {
    session.fields[entry][size_t(table)] = std::move(fields);
}

void copyNodeDetails(const CatalogNode* from, const CatalogNode* to) {
    if (session.empty()) return;
    if (session.entries.has(from)) session.entries.copy(from, to);
    if (auto v = session.volumes.find(from); v != session.volumes.end()) session.volumes[to] = v->second;
    if (auto f = session.fields.find(from); f != session.fields.end()) session.fields[to] = f->second;
}

void forgetNodeDetails(const CatalogNode* node) {
    if (node == cached.directory) cached = CachedDirectory{};
    if (session.empty()) return;
    session.entries.forget(node);
    session.volumes.erase(node);
    session.fields.erase(node);
}

std::optional<EntryDetails> entryDetails(const CatalogNode* entry) {
    if (EntryDetails noted; session.entries.get(entry, &noted.facts)) {
        noted.size = wholeSize(entry);
        return noted;
    }
    Place place = placeOf(entry);
    if (!place.volume || readInThisSession(place)) return std::nullopt;
    if (!attached.db) return std::nullopt;
    if (cached.directory != place.directory) {
        cached.rows =
            readStoredDirectory(attached, place.volume->name, locationInVolume(place.volume, place.directory));
        cached.directory = place.directory;
    }
    auto row = cached.rows.find(entry->name);
    if (row == cached.rows.end() || !rowFits(entry, row->second)) return std::nullopt;
    return row->second;
}

std::optional<VolumeFacts> volumeDetails(const CatalogNode* volume) {
    if (auto found = session.volumes.find(volume); found != session.volumes.end()) return found->second;
    VolumeFacts facts;
    if (!isVolume(volume) || !readStoredVolume(attached, volume->name, &facts)) return std::nullopt;
    return facts;
}

std::vector<DetailField> detailFields(const CatalogNode* entry, DetailTable table) {
    if (auto found = session.fields.find(entry); found != session.fields.end()) return found->second[size_t(table)];
    Place place = placeOf(entry);
    if (!place.volume || readInThisSession(place) || !entryDetails(entry)) return {};
    return readStoredFields(attached, table, place.volume->name, locationInVolume(place.volume, place.directory),
                            entry->name);
}

bool haveLinkDetails() { return session.entries.links() != 0 || storeHasLinks(attached); }

namespace {

using FieldVisit = std::function<void(const CatalogNode*, const std::vector<DetailField>&)>;

// A directory of the tree that has stored rows, and where the last row's
// entry was found among its children: rows come in the children's order,
// so the next one is usually just after it.
struct RowCursor {
    const CatalogNode* directory = nullptr;
    const CatalogNode* next = nullptr;
    // Made at the first name not found by the walk: then looked up by name.
    std::unique_ptr<std::unordered_map<std::string_view, const CatalogNode*>> byName;
};

const CatalogNode* childNamed(RowCursor& c, std::string_view name) {
    if (c.byName) {
        auto found = c.byName->find(name);
        return found == c.byName->end() ? nullptr : found->second;
    }
    const CatalogNode* start = c.next;
    for (int pass = 0; pass < 2; ++pass) {
        const CatalogNode* from = pass == 0 ? start : c.directory->firstChild;
        const CatalogNode* to = pass == 0 ? nullptr : start;
        for (const CatalogNode* child = from; child != to; child = child->next)
            if (child->name == name) {
                c.next = child->next;
                return child;
            }
    }
    c.byName = std::make_unique<std::unordered_map<std::string_view, const CatalogNode*>>();
    for (const CatalogNode* child = c.directory->firstChild; child; child = child->next)
        c.byName->emplace(std::string_view(child->name), child);
    return nullptr;
}

// The tree's directories by their stored ids, for the volumes whose stored
// rows count (not read again in this session).
std::unordered_map<int64_t, RowCursor> storedDirectoryCursors() {
    std::unordered_map<std::string, const CatalogNode*> byPlace;
    for (const CatalogNode* volume = catalogRoot->firstChild; volume; volume = volume->next) {
        if (session.volumes.count(volume)) continue;
        for (const CatalogNode* directory = volume->firstChild; directory; directory = directory->next)
            byPlace.emplace(
                std::string(std::string_view(volume->name)) + '\0' + std::string(locationInVolume(volume, directory)),
                directory);
    }
    std::unordered_map<int64_t, RowCursor> cursors;
    for (const StoredDirectory& d : readStoredDirectories(attached)) {
        auto found = byPlace.find(d.volume + '\0' + d.location);
        if (found != byPlace.end()) cursors[d.id] = RowCursor{found->second, found->second->firstChild, nullptr};
    }
    return cursors;
}

}  // namespace

void forEachDetailFields(DetailTable table, const FieldVisit& visit, const FieldNarrowing& narrowing) {
    for (const auto& [node, tables] : session.fields)
        if (!tables[size_t(table)].empty()) visit(node, tables[size_t(table)]);
    if (!attached.db || !catalogRoot) return;
    std::unordered_map<int64_t, RowCursor> cursors = storedDirectoryCursors();
    if (cursors.empty()) return;
    // An entry's rows, gathered into strings that are reused from entry to entry.
    std::vector<DetailField> fields;
    size_t count = 0;
    int64_t current = -1;
    const CatalogNode* entry = nullptr;
    uint64_t size = 0;
    auto finish = [&] {
        if (!entry || (entry->attr & attrDirectory) || size != wholeSize(entry) || session.fields.count(entry)) return;
        fields.resize(count);
        visit(entry, fields);
    };
    forEachStoredRow(attached, table, narrowing, [&](const StoredRow& row) {
        if (row.entryId != current) {
            finish();
            current = row.entryId;
            count = 0;
            size = row.size;
            auto cursor = cursors.find(row.directoryId);
            entry = cursor == cursors.end() ? nullptr : childNamed(cursor->second, row.name);
        }
        if (!entry) return;
        if (fields.size() <= count) fields.emplace_back();
        fields[count].field.assign(row.field);
        fields[count].value.assign(row.value);
        ++count;
    });
    finish();
}

bool haveDetailFields(DetailTable table) {
    for (const auto& [node, tables] : session.fields)
        if (!tables[size_t(table)].empty()) return true;
    return storeHasFields(attached, table);
}

std::string detailsStorePath(const std::string& catalogPath) { return catalogPath + ".sqlite"; }

DetailsResult attachDetailsStore(const std::string& catalogPath) {
    cached = CachedDirectory{};
    std::string path = detailsStorePath(catalogPath);
    std::string why;
    StoreState state = openStore(attached, path, &why);
    attached.path = path;
    pruneAtSave = state == StoreState::ok && storedCatalogStamp(attached) != catalogStamp(catalogPath);
    switch (state) {
        case StoreState::absent:
        case StoreState::ok:
            return {};
        case StoreState::locked:
            return {false, "DETAILS STORE IN USE, NOT READ: " + baseName(path)};
        case StoreState::newer:
        case StoreState::older:
            return {false, "DETAILS STORE " + why + ", NOT READ: " + baseName(path)};
        case StoreState::damaged:
            break;
    }
    return {false, "DETAILS STORE DAMAGED, NOT READ (KEPT AS .damaged AT THE NEXT SAVE): " + baseName(path)};
}

void resetEntryDetails() {
    entryFactsKept = true;
    cached = CachedDirectory{};
    session = SessionDetails{};
    closeStore(attached);
    attached.path.clear();
    pruneAtSave = false;
}

DetailsResult saveCatalogAndDetails(const std::string& catalogPath, const CatalogNode* root,
                                    const CatalogWrite& writeCatalog) {
    bool catalogSaved = false;
    DetailsResult result = saveTo(catalogPath, root, writeCatalog, &catalogSaved);
    if (!result.ok || !catalogSaved) return result;
    cached = CachedDirectory{};
    session = SessionDetails{};
    pruneAtSave = false;
    std::string why;
    openStore(attached, detailsStorePath(catalogPath), &why);
    attached.path = detailsStorePath(catalogPath);
    return result;
}

DetailsResult saveDetailsStore(const std::string& catalogPath, const CatalogNode* root) {
    return saveCatalogAndDetails(catalogPath, root, alreadySaved);
}

DetailsResult saveDetailsCopy(const std::string& catalogPath, const CatalogNode* root) {
    bool catalogSaved = false;
    return saveTo(catalogPath, root, alreadySaved, &catalogSaved);
}

std::string isoDateTime(int64_t seconds, uint32_t nanos, bool withNanos) {
    LocalTime t;
    // Where no zone can be told (years beyond the C library's), UTC; also
    // where the zone's offset has seconds (local mean times before zones),
    // which ISO 8601's offsets cannot hold.
    bool zoned = localTimeOf(seconds, &t) && t.offset % 60 == 0;
    if (!zoned) t = utcTimeOf(seconds);
    // Written by hand: exports write one for every entry.
    char text[80];
    char* end = text;
    auto two = [&end](int value) {
        *end++ = char('0' + value / 10);
        *end++ = char('0' + value % 10);
    };
    if (t.year >= 0 && t.year <= 9999) {
        two(int(t.year / 100));
        two(int(t.year % 100));
    } else {
        // ISO 8601's expanded years: a sign and at least four digits.
        end += std::snprintf(end, 32, "%+05lld", static_cast<long long>(t.year));
    }
    *end++ = '-';
    two(t.month);
    *end++ = '-';
    two(t.day);
    *end++ = 'T';
    two(t.hour);
    *end++ = ':';
    two(t.minute);
    *end++ = ':';
    two(t.second);
    if (withNanos && nanos) end += std::snprintf(end, 16, ".%09u", nanos);
    if (!zoned) {
        *end++ = 'Z';
        return std::string(text, size_t(end - text));
    }
    int32_t offset = std::abs(t.offset) / 60;
    *end++ = t.offset < 0 ? '-' : '+';
    two(offset / 60 % 100);
    *end++ = ':';
    two(offset % 60);
    return std::string(text, size_t(end - text));
}

const char* entryKindName(EntryKind kind) {
    switch (kind) {
        case EntryKind::file:
            return "file";
        case EntryKind::directory:
            return "directory";
        case EntryKind::link:
            return "link";
        case EntryKind::device:
            return "device";
        case EntryKind::fifo:
            return "fifo";
        case EntryKind::socket:
            return "socket";
        case EntryKind::unknown:
            break;
    }
    return "unknown";
}
