// The details store: an SQLite file beside the catalog file, and the one
// place that speaks SQL. entry_details.h is its user-facing side; this
// header is for it and for the tests.
//
// Schema (user_version 2), meant to be read with the sqlite3 shell too:
//   volumes    (id, name, file_system, serial, capacity, used, read_from, read_time)
//   directories(id, volume_id, location)
//   entries    (id, directory_id, name, kind, size, mtime, mtime_ns,
//               mode, uid, gid, device, inode, links, target)
//   media      (entry_id, field, value)       filled by the media readers
//   checksums  (entry_id, algorithm, value)   filled by the checksum step
//   catalog    (key, value)                   the catalog file it was saved with
//   places     a view: entry_id, volume, location, name
// An entry is keyed by its volume's name, the location of its directory or
// archive within the volume ("\DCIM\100", "" for the top) and its name.
// A store of version 1 (entries held the volume and location themselves) is
// converted when it is opened.
#pragma once
#include <sqlite3.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalog/entry_details.h"
#include "catalog/session_facts.h"

constexpr int detailsSchemaVersion = 2;

// What this session read, by node, until a save stores it.
struct SessionDetails {
    SessionFacts entries;
    std::unordered_map<const CatalogNode*, VolumeFacts> volumes;  // volumes read in this session
    std::unordered_map<const CatalogNode*, std::array<std::vector<DetailField>, 2>> fields;
    bool empty() const { return entries.empty() && volumes.empty() && fields.empty(); }
};

// older: of version 1, and it could not be converted where it is.
enum class StoreState { absent, ok, damaged, locked, newer, older };

// An open store. Owns its connection.
struct DetailsStore {
    sqlite3* db = nullptr;
    std::string path;
    // The query of a directory's rows, asked directory after directory by
    // exports and listings: prepared once, finalized with the connection.
    sqlite3_stmt* directoryRows = nullptr;
    DetailsStore() = default;
    DetailsStore(const DetailsStore&) = delete;
    DetailsStore& operator=(const DetailsStore&) = delete;
    ~DetailsStore();
};
void closeStore(DetailsStore& store);

// Opens the store at path and checks it is one this version reads; why
// says what is wrong with it otherwise. A missing file is absent (not made).
StoreState openStore(DetailsStore& store, const std::string& path, std::string* why);
// The catalog file's size and modification time as the store recorded them
// at its last save, to tell whether another program has changed the file.
std::string storedCatalogStamp(DetailsStore& store);
std::string catalogStamp(const std::string& catalogPath);

bool readStoredEntry(DetailsStore& store, std::string_view volume, std::string_view location, std::string_view name,
                     EntryDetails* details);
bool readStoredVolume(DetailsStore& store, std::string_view volume, VolumeFacts* facts);
// Every row of one directory or archive, by name: one query for a walk
// that asks about each of its entries.
std::unordered_map<std::string, EntryDetails> readStoredDirectory(DetailsStore& store, std::string_view volume,
                                                                  std::string_view location);
std::vector<DetailField> readStoredFields(DetailsStore& store, DetailTable table, std::string_view volume,
                                          std::string_view location, std::string_view name);
// Whether the store holds any symbolic link.
bool storeHasLinks(DetailsStore& store);
// Whether the store holds any row of the table.
bool storeHasFields(DetailsStore& store, DetailTable table);

// A directory or archive that has rows, with its volume's name and location.
struct StoredDirectory {
    int64_t id = 0;
    std::string volume, location;
};
std::vector<StoredDirectory> readStoredDirectories(DetailsStore& store);

// A row of a table with its entry's directory, name and size, for questions
// about the whole catalog (copies by checksum). Its texts last only while
// it is visited.
struct StoredRow {
    int64_t entryId = 0, directoryId = 0;
    std::string_view name;
    uint64_t size = 0;
    std::string_view field, value;
};
// Every row of the table, an entry's rows one after another; with a
// narrowing, only the rows of entries that have a row of that field with a
// value from `from` (inclusive) to `to` (exclusive; empty: no end). Read on
// a connection of its own, without locking in every call.
void forEachStoredRow(DetailsStore& store, DetailTable table, const FieldNarrowing& narrowing,
                      const std::function<void(const StoredRow&)>& visit);

// What a save is to write: the tree, this session's facts, and whether rows
// of entries no longer in the tree must be looked for (the catalog file was
// changed elsewhere, or entries were erased).
struct StoreWrite {
    const CatalogNode* root = nullptr;
    const SessionDetails* session = nullptr;
    bool prune = false;
};
// A store written up to what waits for the catalog file: its stamp, and
// being put in place.
struct PendingStore {
    DetailsStore* inPlace = nullptr;  // the store itself, its transaction open
    DetailsStore fresh;               // else a new file for path, filled
    std::string path, temp;
    int fd = -1;
    bool ok = false;
    bool finished = false;
    std::string why;
    PendingStore() = default;
    PendingStore(const PendingStore&) = delete;
    PendingStore& operator=(const PendingStore&) = delete;
    // One never finished (an exception on the way) is dropped.
    ~PendingStore();
};
// Writes the rows of the store of a catalog at path: in place in one
// transaction when from is that store, else into a new file (from's rows
// copied, when there is a from). Touches nothing but the store, so that it
// may run on a thread of its own while the catalog file is written.
void startStore(const std::string& path, DetailsStore* from, const StoreWrite& write, PendingStore* pending);
// With keep, the catalog file is saved: the store takes its stamp and is
// put in place (committed, or renamed over path). Without, or on failure
// (false with why), path holds the store it held before.
bool finishStore(PendingStore& pending, bool keep, const std::string& stamp, std::string* why);
// Both at once, for a catalog file already saved.
bool writeStore(const std::string& path, DetailsStore* from, const StoreWrite& write, const std::string& stamp,
                std::string* why);

// Where an entry sits in its volume: the volume's name, and its directory's
// location text without that name in front.
std::string_view locationInVolume(const CatalogNode* volume, const CatalogNode* directory);
