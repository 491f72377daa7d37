#include "catalog/details_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>

#include "platform/save_place.h"

namespace {

constexpr const char* schemaSql = R"(
CREATE TABLE volumes (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  file_system TEXT NOT NULL DEFAULT '',
  serial TEXT NOT NULL DEFAULT '',
  capacity INTEGER,
  used INTEGER,
  read_from TEXT NOT NULL DEFAULT '',
  read_time INTEGER
);
CREATE INDEX volumes_by_serial ON volumes (serial) WHERE serial <> '';
CREATE TABLE directories (
  id INTEGER PRIMARY KEY,
  volume_id INTEGER NOT NULL REFERENCES volumes (id) ON DELETE CASCADE,
  location TEXT NOT NULL,
  UNIQUE (volume_id, location)
);
CREATE TABLE entries (
  id INTEGER PRIMARY KEY,
  directory_id INTEGER NOT NULL REFERENCES directories (id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  kind TEXT NOT NULL,
  size INTEGER NOT NULL,
  mtime INTEGER,
  mtime_ns INTEGER,
  mode INTEGER,
  uid INTEGER,
  gid INTEGER,
  device INTEGER,
  inode INTEGER,
  links INTEGER,
  target TEXT
);
CREATE TABLE media (
  entry_id INTEGER NOT NULL REFERENCES entries (id) ON DELETE CASCADE,
  field TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (entry_id, field)
) WITHOUT ROWID;
CREATE TABLE checksums (
  entry_id INTEGER NOT NULL REFERENCES entries (id) ON DELETE CASCADE,
  algorithm TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (entry_id, algorithm)
) WITHOUT ROWID;
CREATE TABLE catalog (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
CREATE VIEW places AS
  SELECT e.id AS entry_id, v.name AS volume, d.location, e.name
  FROM entries e JOIN directories d ON d.id = e.directory_id JOIN volumes v ON v.id = d.volume_id;
PRAGMA user_version = 2;
)";

// Made after the rows of a new store: one sorted build each instead of an
// insert per row.
constexpr const char* indexSql =
    "CREATE INDEX IF NOT EXISTS entries_by_place ON entries (directory_id, name);"
    "CREATE INDEX IF NOT EXISTS media_by_value ON media (field, value);";

// What a store of the first version is carried over with, from the old file
// attached as "old" into a new one that has the schema above.
constexpr const char* fromVersion1Sql = R"(
INSERT INTO volumes SELECT id, name, file_system, serial, capacity, used, read_from, read_time FROM old.volumes;
INSERT INTO directories (volume_id, location)
  SELECT DISTINCT volume_id, location FROM old.entries ORDER BY volume_id, location;
INSERT INTO entries
  SELECT e.id, d.id, e.name, e.kind, e.size, e.mtime, e.mtime_ns, e.mode, e.uid, e.gid, e.device, e.inode, e.links,
         e.target
  FROM old.entries e JOIN directories d ON d.volume_id = e.volume_id AND d.location = e.location ORDER BY e.id;
INSERT INTO media SELECT entry_id, field, value FROM old.media;
INSERT INTO checksums SELECT entry_id, algorithm, value FROM old.checksums;
INSERT INTO catalog SELECT key, value FROM old.catalog;
)";

constexpr int busyMilliseconds = 1000;

// A prepared statement, finalized when it goes.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    bool owned = true;
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    // One kept by the store: reset and unbound when done, not finalized.
    explicit Statement(sqlite3_stmt* kept) : stmt(kept), owned(false) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() {
        if (owned) {
            sqlite3_finalize(stmt);
        } else if (stmt) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
    }
    explicit operator bool() const { return stmt != nullptr; }
    Statement& text(int i, std::string_view value) {
        sqlite3_bind_text(stmt, i, value.data(), int(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // A text that outlives the statement's next run: bound without a copy.
    Statement& lastingText(int i, std::string_view value) {
        sqlite3_bind_text(stmt, i, value.data(), int(value.size()), SQLITE_STATIC);
        return *this;
    }
    Statement& integer(int i, int64_t value) {
        sqlite3_bind_int64(stmt, i, value);
        return *this;
    }
    Statement& null(int i) {
        sqlite3_bind_null(stmt, i);
        return *this;
    }
    bool row() { return stmt && sqlite3_step(stmt) == SQLITE_ROW; }
    // Runs a statement that returns no rows; ready to be bound again.
    bool run() {
        if (!stmt) return false;
        int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        return rc == SQLITE_DONE;
    }
    int64_t integerAt(int i) { return sqlite3_column_int64(stmt, i); }
    bool nullAt(int i) { return sqlite3_column_type(stmt, i) == SQLITE_NULL; }
    // Valid until the next step.
    std::string_view viewAt(int i) {
        const unsigned char* p = sqlite3_column_text(stmt, i);
        return p ? std::string_view(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(stmt, i)))
                 : std::string_view();
    }
    std::string textAt(int i) {
        const unsigned char* p = sqlite3_column_text(stmt, i);
        return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(stmt, i))) : "";
    }
};

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::string lastError(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

const char* kindName(EntryKind kind) { return entryKindName(kind); }

EntryKind kindNamed(std::string_view name) {
    for (EntryKind kind : {EntryKind::file, EntryKind::directory, EntryKind::link, EntryKind::device, EntryKind::fifo,
                           EntryKind::socket})
        if (name == kindName(kind)) return kind;
    return EntryKind::unknown;
}

const char* tableName(DetailTable table) { return table == DetailTable::media ? "media" : "checksums"; }
const char* fieldColumn(DetailTable table) { return table == DetailTable::media ? "field" : "algorithm"; }

StoreState stateOf(int rc) {
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return StoreState::locked;
    return StoreState::damaged;
}

// The tables this version writes and reads, with their columns.
bool hasOurTables(sqlite3* db) {
    // Triggers and views other than the one for users are not ours: one could
    // stand in for a table or act on our writes.
    Statement foreign(
        db, "SELECT 1 FROM sqlite_master WHERE type = 'trigger' OR (type = 'view' AND name <> 'places') LIMIT 1");
    if (!foreign || foreign.row()) return false;
    return exec(db,
                "SELECT id, name, file_system, serial, capacity, used, read_from, read_time FROM volumes LIMIT 0;"
                "SELECT id, volume_id, location FROM directories LIMIT 0;"
                "SELECT id, directory_id, name, kind, size, mtime, mtime_ns, mode, uid, gid, device, inode,"
                " links, target FROM entries LIMIT 0;"
                "SELECT entry_id, field, value FROM media LIMIT 0;"
                "SELECT entry_id, algorithm, value FROM checksums LIMIT 0;"
                "SELECT key, value FROM catalog LIMIT 0;");
}

// The tables of the first version, in a file attached as "old".
bool hasVersion1Tables(sqlite3* db) {
    return exec(db,
                "SELECT id, name, file_system, serial, capacity, used, read_from, read_time FROM old.volumes LIMIT 0;"
                "SELECT id, volume_id, location, name, kind, size, mtime, mtime_ns, mode, uid, gid, device, inode,"
                " links, target FROM old.entries LIMIT 0;"
                "SELECT entry_id, field, value FROM old.media LIMIT 0;"
                "SELECT entry_id, algorithm, value FROM old.checksums LIMIT 0;"
                "SELECT key, value FROM old.catalog LIMIT 0;");
}

bool connect(DetailsStore& store, const std::string& path, int flags) {
    closeStore(store);
    store.path = path;
    if (sqlite3_open_v2(path.c_str(), &store.db, flags, nullptr) != SQLITE_OK) return false;
    sqlite3_busy_timeout(store.db, busyMilliseconds);
    sqlite3_extended_result_codes(store.db, 0);
    // A store may come from anywhere: no schema may call functions with effects.
    sqlite3_db_config(store.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    return exec(store.db, "PRAGMA foreign_keys = ON;");
}

// ---- writing ----

// A value bound to one column of a gathered row.
struct Value {
    enum Type : uint8_t { null, integer, text } type = null;
    int64_t number = 0;
    std::string_view chars;
};

// Rows of one table gathered and inserted many to a statement: the cost of
// a statement's run is shared by the rows. Texts must last until the rows
// are flushed, or be kept by keep().
class RowBatch {
public:
    static constexpr int rowsPerRun = 32;
    RowBatch(sqlite3* db, std::string head, int columns) : db_(db), head_(std::move(head)), columns_(columns) {
        values_.reserve(size_t(rowsPerRun * columns));
    }
    RowBatch(const RowBatch&) = delete;
    RowBatch& operator=(const RowBatch&) = delete;
    ~RowBatch() {
        sqlite3_finalize(full_);
        sqlite3_finalize(single_);
    }
    // The next row's values, to be filled; all null.
    Value* add() {
        values_.resize(values_.size() + size_t(columns_));
        return &values_[values_.size() - size_t(columns_)];
    }
    std::string_view keep(std::string text) { return kept_.emplace_back(std::move(text)); }
    bool full() const { return values_.size() >= size_t(rowsPerRun * columns_); }
    // A full batch in one run; fewer rows one by one, each statement
    // prepared once.
    bool flush() {
        size_t rows = values_.size() / size_t(columns_);
        bool ok = true;
        if (rows == rowsPerRun) {
            if (!full_) full_ = prepare(rowsPerRun);
            ok = full_ && run(full_, 0, rowsPerRun);
        } else if (rows) {
            if (!single_) single_ = prepare(1);
            for (size_t r = 0; ok && r < rows; ++r) ok = single_ && run(single_, r, 1);
        }
        values_.clear();
        kept_.clear();
        return ok;
    }

private:
    sqlite3_stmt* prepare(int rows) const {
        std::string sql = head_;
        std::string one = "(?";
        for (int c = 1; c < columns_; ++c) one += ",?";
        one += ')';
        for (int r = 0; r < rows; ++r) sql += (r ? "," : "") + one;
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &stmt, nullptr);
        return stmt;
    }
    // Rows from first on, count of them.
    bool run(sqlite3_stmt* stmt, size_t first, size_t count) {
        size_t from = first * size_t(columns_), to = from + count * size_t(columns_);
        for (size_t i = from; i < to; ++i) {
            const Value& v = values_[i];
            int at = int(i - from) + 1;
            if (v.type == Value::integer) sqlite3_bind_int64(stmt, at, v.number);
            if (v.type == Value::text) sqlite3_bind_text(stmt, at, v.chars.data(), int(v.chars.size()), SQLITE_STATIC);
            if (v.type == Value::null) sqlite3_bind_null(stmt, at);
        }
        int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        return rc == SQLITE_DONE;
    }

    sqlite3* db_;
    std::string head_;
    int columns_;
    sqlite3_stmt* full_ = nullptr;
    sqlite3_stmt* single_ = nullptr;
    std::vector<Value> values_;
    std::deque<std::string> kept_;
};

Value integer(int64_t n) { return {Value::integer, n, {}}; }
Value text(std::string_view t) { return {Value::text, 0, t}; }

int64_t nextId(sqlite3* db, const char* table) {
    Statement s(db, (std::string("SELECT coalesce(max(id), 0) + 1 FROM ") + table).c_str());
    return s && s.row() ? s.integerAt(0) : 1;
}

struct RowWriter {
    sqlite3* db;
    Statement deleteVolume{db, "DELETE FROM volumes WHERE name = ?1"};
    Statement insertVolume{db,
                           "INSERT INTO volumes (name, file_system, serial, capacity, used, read_from, read_time)"
                           " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"};
    // Ids are given here, so that a row's fields can name its entry before
    // the row is flushed.
    int64_t directoryId = nextId(db, "directories"), entryId = nextId(db, "entries");
    RowBatch directories{db, "INSERT INTO directories (id, volume_id, location) VALUES ", 3};
    RowBatch entries{db,
                     "INSERT INTO entries (id, directory_id, name, kind, size, mtime, mtime_ns,"
                     " mode, uid, gid, device, inode, links, target) VALUES ",
                     14};
    RowBatch media{db, "INSERT OR REPLACE INTO media (entry_id, field, value) VALUES ", 3};
    RowBatch checksums{db, "INSERT OR REPLACE INTO checksums (entry_id, algorithm, value) VALUES ", 3};
    bool ok() const { return deleteVolume && insertVolume; }
    // In the order the tables refer to each other.
    bool flush() { return directories.flush() && entries.flush() && media.flush() && checksums.flush(); }
    bool flushWhenFull(const RowBatch& batch) { return !batch.full() || flush(); }
};

bool writeEntry(RowWriter& w, int64_t directoryId, const CatalogNode* node, const EntryDetails& d) {
    const EntryFacts& f = d.facts;
    Value* row = w.entries.add();
    row[0] = integer(w.entryId++);
    row[1] = integer(directoryId);
    row[2] = text(node->name);
    row[3] = text(kindName(f.kind));
    row[4] = integer(int64_t(d.size));
    if (f.hasTime) row[5] = integer(f.mtimeSeconds), row[6] = integer(f.mtimeNanos);
    if (f.hasOwner) row[7] = integer(f.mode), row[8] = integer(f.uid), row[9] = integer(f.gid);
    if (f.hasIdentity) row[10] = integer(int64_t(f.device)), row[11] = integer(int64_t(f.inode));
    if (f.links) row[12] = integer(f.links);
    if (f.kind == EntryKind::link) row[13] = text(w.entries.keep(f.linkTarget));
    return w.flushWhenFull(w.entries);
}

bool writeFields(RowWriter& w, int64_t entryId, const std::array<std::vector<DetailField>, 2>& tables) {
    for (size_t t = 0; t < tables.size(); ++t) {
        RowBatch& batch = t == size_t(DetailTable::media) ? w.media : w.checksums;
        for (const DetailField& f : tables[t]) {
            Value* row = batch.add();
            row[0] = integer(entryId);
            row[1] = text(f.field);
            row[2] = text(f.value);
            if (!w.flushWhenFull(batch)) return false;
        }
    }
    return true;
}

// The entries of one directory or archive that this session knows details of.
bool writeDirectory(RowWriter& w, int64_t volumeId, const CatalogNode* volume, const CatalogNode* directory,
                    const SessionDetails& session) {
    int64_t directoryId = 0;
    for (const CatalogNode* e = directory->firstChild; e; e = e->next) {
        EntryDetails details;
        bool noted = session.entries.get(e, &details.facts);
        auto fields = session.fields.empty() ? session.fields.end() : session.fields.find(e);
        if (!noted && fields == session.fields.end()) continue;
        if (!directoryId) {
            directoryId = w.directoryId++;
            Value* row = w.directories.add();
            row[0] = integer(directoryId);
            row[1] = integer(volumeId);
            row[2] = text(locationInVolume(volume, directory));
            if (!w.flushWhenFull(w.directories)) return false;
        }
        details.size = e->size > 0 ? uint64_t(std::llround(e->size)) : 0;
        int64_t entryId = w.entryId;
        if (!writeEntry(w, directoryId, e, details)) return false;
        if (fields != session.fields.end() && !writeFields(w, entryId, fields->second)) return false;
    }
    return true;
}

// A volume read in this session: its rows replace whatever the store held
// under its name.
bool writeReadVolume(RowWriter& w, const CatalogNode* volume, const VolumeFacts& v, const SessionDetails& session) {
    if (!w.flush() || !w.deleteVolume.text(1, volume->name).run()) return false;
    Statement& s = w.insertVolume;
    s.text(1, volume->name).text(2, v.fileSystem).text(3, v.serial).text(6, v.readFrom);
    if (v.capacity) s.integer(4, int64_t(v.capacity)).integer(5, int64_t(v.used));
    if (v.readTime) s.integer(7, v.readTime);
    if (!s.run()) return false;
    int64_t volumeId = sqlite3_last_insert_rowid(w.db);
    for (const CatalogNode* d = volume->firstChild; d; d = d->next)
        if (!writeDirectory(w, volumeId, volume, d, session)) return false;
    return true;
}

// Volumes the tree no longer has go with all their rows.
bool dropGoneVolumes(sqlite3* db, const CatalogNode* root) {
    std::set<std::string, std::less<>> names;
    for (const CatalogNode* v = root->firstChild; v; v = v->next) names.insert(v->name);
    std::vector<int64_t> gone;
    Statement all(db, "SELECT id, name FROM volumes");
    while (all && all.row())
        if (!names.count(all.textAt(1))) gone.push_back(all.integerAt(0));
    Statement drop(db, "DELETE FROM volumes WHERE id = ?1");
    for (int64_t id : gone)
        if (!drop.integer(1, id).run()) return false;
    return bool(all);
}

// Rows of entries that the tree no longer has, in a volume kept as it was.
bool dropGoneEntries(sqlite3* db, const CatalogNode* volume) {
    std::set<std::pair<std::string_view, std::string_view>> present;
    for (const CatalogNode* d = volume->firstChild; d; d = d->next)
        for (const CatalogNode* e = d->firstChild; e; e = e->next)
            present.emplace(locationInVolume(volume, d), e->name);
    std::vector<int64_t> gone;
    Statement rows(db,
                   "SELECT e.id, d.location, e.name FROM entries e JOIN directories d ON d.id = e.directory_id"
                   " JOIN volumes v ON v.id = d.volume_id WHERE v.name = ?1");
    if (!rows) return false;
    rows.text(1, volume->name);
    while (rows.row()) {
        std::string location = rows.textAt(1), name = rows.textAt(2);
        if (!present.count({location, name})) gone.push_back(rows.integerAt(0));
    }
    Statement drop(db, "DELETE FROM entries WHERE id = ?1");
    for (int64_t id : gone)
        if (!drop.integer(1, id).run()) return false;
    return true;
}

bool writeRows(sqlite3* db, const StoreWrite& write) {
    if (!dropGoneVolumes(db, write.root)) return false;
    RowWriter w{db};
    if (!w.ok()) return false;
    for (const CatalogNode* v = write.root->firstChild; v; v = v->next) {
        auto fresh = write.session->volumes.find(v);
        if (fresh != write.session->volumes.end()) {
            if (!writeReadVolume(w, v, fresh->second, *write.session)) return false;
        } else if (write.prune && (!w.flush() || !dropGoneEntries(db, v))) {
            return false;
        }
    }
    return w.flush();
}

bool writeStamp(sqlite3* db, const std::string& stamp) {
    Statement s(db, "INSERT OR REPLACE INTO catalog (key, value) VALUES ('stamp', ?1)");
    return s && s.text(1, stamp).run();
}

bool syncPath(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Fills the new file temp on its own connection, left open in fresh for the stamp.
bool fillNewStore(const std::string& temp, DetailsStore* from, const StoreWrite& write, DetailsStore& fresh,
                  std::string* why) {
    bool copied = from && from->db;
    if (copied) {
        Statement copy(from->db, "VACUUM INTO ?1");
        if (!copy || !copy.text(1, temp).run()) {
            *why = lastError(from->db);
            return false;
        }
    }
    // The connection is this save's alone: no locking in every call.
    bool ok = connect(fresh, temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    ok = ok && exec(fresh.db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
    // Pages larger than the default: fewer to fill and link for a million rows.
    ok = ok && (copied || exec(fresh.db, "PRAGMA page_size = 16384;"));
    ok = ok && (copied || exec(fresh.db, schemaSql));
    // A new store's rows refer only to rows written before them; a copy's
    // deletes need the cascades.
    ok = ok && (copied || exec(fresh.db, "PRAGMA foreign_keys = OFF;"));
    ok = ok && exec(fresh.db, "PRAGMA cache_size = -65536;");
    ok = ok && exec(fresh.db, "BEGIN") && writeRows(fresh.db, write) && exec(fresh.db, indexSql) &&
         exec(fresh.db, "COMMIT");
    if (!ok) *why = lastError(fresh.db);
    return ok;
}

// A new store file beside path, named and locked as the catalog's
// temporary files are, so that the next save removes what a killed one left.
struct NewFile {
    SavePlace place;
    std::string temp;
    int fd = -1;
};

bool openNewFile(const std::string& path, NewFile* file, std::string* why) {
    file->place = findSavePlace(path);
    removeLeftoverTemporaries(file->place);
    file->temp = tempTemplate(file->place);
    file->fd = ::mkostemp(file->temp.data(), O_CLOEXEC);
    if (file->fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    holdTemporary(file->fd);
    return true;
}

// Synced and renamed over the path it was made for (a link's target); when
// !ok, or that fails, removed.
bool closeNewFile(NewFile& file, bool ok, std::string* why) {
    // Closed only now: closing a descriptor of the file drops SQLite's locks on it.
    ::close(file.fd);
    file.fd = -1;
    // A journal beside the old store was rolled back when it was opened, or
    // is no longer hot; under the new store it must never be played.
    if (ok) ::unlink((file.place.finalPath + "-journal").c_str());
    ok = ok && syncPath(file.temp, O_RDONLY) && ::rename(file.temp.c_str(), file.place.finalPath.c_str()) == 0;
    if (!ok) {
        if (why->empty()) *why = std::strerror(errno);
        ::unlink(file.temp.c_str());
        return false;
    }
    syncPath(file.place.directory, O_RDONLY | O_DIRECTORY);
    return true;
}

template <class Fill>
bool writeNewFile(const std::string& path, Fill fill, std::string* why) {
    NewFile file;
    if (!openNewFile(path, &file, why)) return false;
    bool ok = fill(file.temp);
    return closeNewFile(file, ok, why);
}

// The rows of a first-version store at path, in a new file of this version.
bool fillFromVersion1(const std::string& temp, const std::string& path, std::string* why, int* code) {
    DetailsStore fresh;
    bool ok = connect(fresh, temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    ok = ok && exec(fresh.db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA page_size = 16384;");
    ok = ok && exec(fresh.db, schemaSql) && exec(fresh.db, "PRAGMA foreign_keys = OFF;");
    Statement attach(fresh.db, "ATTACH ?1 AS old");
    ok = ok && attach && attach.text(1, path).run() && hasVersion1Tables(fresh.db);
    ok = ok && exec(fresh.db, "BEGIN") && exec(fresh.db, fromVersion1Sql) && exec(fresh.db, indexSql) &&
         exec(fresh.db, "COMMIT");
    if (!ok) {
        *why = lastError(fresh.db);
        *code = fresh.db ? sqlite3_errcode(fresh.db) : SQLITE_NOMEM;
    }
    return ok;
}

// A store of the first version is carried over into a new file of this
// version, renamed over it; the old one stays as it was when that fails.
StoreState openOlderStore(DetailsStore& store, const std::string& path, std::string* why) {
    closeStore(store);
    int code = SQLITE_OK;
    bool made = writeNewFile(
        path, [&](const std::string& temp) { return fillFromVersion1(temp, path, why, &code); }, why);
    if (!made && code == SQLITE_OK) {
        *why = "of an older Nelox, not converted (" + *why + ")";
        return StoreState::older;
    }
    if (!made) return stateOf(code);
    return openStore(store, path, why);
}

}  // namespace

DetailsStore::~DetailsStore() { closeStore(*this); }

void closeStore(DetailsStore& store) {
    sqlite3_finalize(store.directoryRows);
    store.directoryRows = nullptr;
    if (store.db) sqlite3_close_v2(store.db);
    store.db = nullptr;
}

StoreState openStore(DetailsStore& store, const std::string& path, std::string* why) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        closeStore(store);
        store.path = path;
        return StoreState::absent;
    }
    if (!connect(store, path, SQLITE_OPEN_READWRITE)) {
        *why = lastError(store.db);
        StoreState state = stateOf(store.db ? sqlite3_errcode(store.db) : SQLITE_NOMEM);
        closeStore(store);
        return state;
    }
    // Nor may SQL write the structure of a file this program did not just make
    // (not for the new files it fills: that would keep their journals on).
    sqlite3_db_config(store.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    int64_t found = 0;
    {
        Statement version(store.db, "PRAGMA user_version");
        int rc = version ? sqlite3_step(version.stmt) : sqlite3_errcode(store.db);
        if (rc != SQLITE_ROW) {
            *why = lastError(store.db);
            closeStore(store);
            return stateOf(rc);
        }
        found = version.integerAt(0);
    }
    if (found > detailsSchemaVersion) {
        *why = "made by a newer Nelox (schema " + std::to_string(found) + ")";
        closeStore(store);
        return StoreState::newer;
    }
    if (found == 1) return openOlderStore(store, path, why);
    if (found != detailsSchemaVersion || !hasOurTables(store.db)) {
        int code = sqlite3_errcode(store.db);
        *why = found != detailsSchemaVersion ? "not a details store" : lastError(store.db);
        closeStore(store);
        return found == detailsSchemaVersion ? stateOf(code) : StoreState::damaged;
    }
    return StoreState::ok;
}

std::string storedCatalogStamp(DetailsStore& store) {
    Statement s(store.db, "SELECT value FROM catalog WHERE key = 'stamp'");
    return s && s.row() ? s.textAt(0) : "";
}

std::string catalogStamp(const std::string& catalogPath) {
    struct stat st;
    if (::stat(catalogPath.c_str(), &st) != 0) return "";
    return std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

namespace {

constexpr const char* entryColumns =
    "SELECT e.kind, e.size, e.mtime, e.mtime_ns, e.mode, e.uid, e.gid, e.device, e.inode, e.links, e.target, e.name"
    " FROM volumes v JOIN directories d ON d.volume_id = v.id JOIN entries e ON e.directory_id = d.id"
    " WHERE v.name = ?1 AND d.location = ?2";

void readEntryRow(Statement& s, EntryDetails* details) {
    EntryFacts& f = details->facts;
    f = EntryFacts{};
    f.kind = kindNamed(s.textAt(0));
    details->size = uint64_t(s.integerAt(1));
    f.hasTime = !s.nullAt(2);
    f.mtimeSeconds = s.integerAt(2);
    f.mtimeNanos = uint32_t(s.integerAt(3));
    f.hasOwner = !s.nullAt(4);
    f.mode = uint32_t(s.integerAt(4));
    f.uid = uint32_t(s.integerAt(5));
    f.gid = uint32_t(s.integerAt(6));
    f.hasIdentity = !s.nullAt(7);
    f.device = uint64_t(s.integerAt(7));
    f.inode = uint64_t(s.integerAt(8));
    f.links = uint32_t(s.integerAt(9));
    f.linkTarget = s.textAt(10);
}

}  // namespace

bool readStoredEntry(DetailsStore& store, std::string_view volume, std::string_view location, std::string_view name,
                     EntryDetails* details) {
    if (!store.db) return false;
    Statement s(store.db, (std::string(entryColumns) + " AND e.name = ?3").c_str());
    if (!s || !s.text(1, volume).text(2, location).text(3, name).row()) return false;
    readEntryRow(s, details);
    return true;
}

std::unordered_map<std::string, EntryDetails> readStoredDirectory(DetailsStore& store, std::string_view volume,
                                                                  std::string_view location) {
    std::unordered_map<std::string, EntryDetails> rows;
    if (!store.db) return rows;
    if (!store.directoryRows &&
        sqlite3_prepare_v2(store.db, entryColumns, -1, &store.directoryRows, nullptr) != SQLITE_OK)
        return rows;
    Statement s(store.directoryRows);
    s.text(1, volume).text(2, location);
    while (s.row()) readEntryRow(s, &rows[s.textAt(11)]);
    return rows;
}

bool readStoredVolume(DetailsStore& store, std::string_view volume, VolumeFacts* facts) {
    if (!store.db) return false;
    Statement s(store.db,
                "SELECT file_system, serial, capacity, used, read_from, read_time FROM volumes WHERE name = ?1");
    if (!s || !s.text(1, volume).row()) return false;
    facts->fileSystem = s.textAt(0);
    facts->serial = s.textAt(1);
    facts->capacity = uint64_t(s.integerAt(2));
    facts->used = uint64_t(s.integerAt(3));
    facts->readFrom = s.textAt(4);
    facts->readTime = s.integerAt(5);
    return true;
}

std::vector<DetailField> readStoredFields(DetailsStore& store, DetailTable table, std::string_view volume,
                                          std::string_view location, std::string_view name) {
    std::vector<DetailField> fields;
    if (!store.db) return fields;
    std::string sql = std::string("SELECT t.") + fieldColumn(table) + ", t.value FROM " + tableName(table) +
                      " t JOIN entries e ON e.id = t.entry_id JOIN directories d ON d.id = e.directory_id"
                      " JOIN volumes v ON v.id = d.volume_id"
                      " WHERE v.name = ?1 AND d.location = ?2 AND e.name = ?3 ORDER BY 1";
    Statement s(store.db, sql.c_str());
    if (!s) return fields;
    s.text(1, volume).text(2, location).text(3, name);
    while (s.row()) fields.push_back({s.textAt(0), s.textAt(1)});
    return fields;
}

bool storeHasLinks(DetailsStore& store) {
    if (!store.db) return false;
    Statement s(store.db, "SELECT 1 FROM entries WHERE kind = 'link' LIMIT 1");
    return s && s.row();
}

std::vector<StoredDirectory> readStoredDirectories(DetailsStore& store) {
    std::vector<StoredDirectory> directories;
    if (!store.db) return directories;
    Statement s(store.db, "SELECT d.id, v.name, d.location FROM directories d JOIN volumes v ON v.id = d.volume_id");
    while (s && s.row()) directories.push_back({s.integerAt(0), s.textAt(1), s.textAt(2)});
    return directories;
}

void forEachStoredRow(DetailsStore& store, DetailTable table, const FieldNarrowing& narrowing,
                      const std::function<void(const StoredRow&)>& visit) {
    if (!store.db) return;
    DetailsStore reader;
    if (!connect(reader, store.path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX)) return;
    std::string column = fieldColumn(table);
    std::string where;
    if (!narrowing.field.empty())
        where = " WHERE t.entry_id IN (SELECT entry_id FROM " + std::string(tableName(table)) + " WHERE " + column +
                " = ?1 AND value >= ?2" + (narrowing.to.empty() ? "" : " AND value < ?3") + ")";
    // In the order of the table's key, an entry's rows together: no sort.
    std::string sql = "SELECT t.entry_id, e.directory_id, e.name, e.size, t." + column + ", t.value FROM " +
                      tableName(table) + " t JOIN entries e ON e.id = t.entry_id" + where + " ORDER BY t.entry_id";
    Statement s(reader.db, sql.c_str());
    if (!s) return;
    if (!narrowing.field.empty()) s.text(1, narrowing.field).text(2, narrowing.from);
    if (!narrowing.field.empty() && !narrowing.to.empty()) s.text(3, narrowing.to);
    StoredRow row;
    while (s.row()) {
        row.entryId = s.integerAt(0);
        row.directoryId = s.integerAt(1);
        row.name = s.viewAt(2);
        row.size = uint64_t(s.integerAt(3));
        row.field = s.viewAt(4);
        row.value = s.viewAt(5);
        visit(row);
    }
}

bool storeHasFields(DetailsStore& store, DetailTable table) {
    if (!store.db) return false;
    std::string sql = std::string("SELECT 1 FROM ") + tableName(table) + " LIMIT 1";
    Statement s(store.db, sql.c_str());
    return s && s.row();
}

void startStore(const std::string& path, DetailsStore* from, const StoreWrite& write, PendingStore* pending) {
    pending->why.clear();
    if (from && from->db && from->path == path) {
        pending->inPlace = from;
        pending->ok = exec(from->db, "BEGIN IMMEDIATE") && writeRows(from->db, write);
        if (!pending->ok) pending->why = lastError(from->db);
        return;
    }
    NewFile file;
    pending->ok = openNewFile(path, &file, &pending->why);
    if (!pending->ok) return;
    pending->path = path;
    pending->temp = file.temp;
    pending->fd = file.fd;
    pending->ok = fillNewStore(file.temp, from, write, pending->fresh, &pending->why);
}

PendingStore::~PendingStore() {
    std::string why;
    if (!finished) finishStore(*this, false, "", &why);
}

bool finishStore(PendingStore& pending, bool keep, const std::string& stamp, std::string* why) {
    if (pending.finished) return false;
    pending.finished = true;
    *why = pending.why;
    bool ok = pending.ok && keep;
    if (pending.inPlace) {
        sqlite3* db = pending.inPlace->db;
        ok = ok && writeStamp(db, stamp) && exec(db, "COMMIT");
        if (!ok && why->empty()) *why = lastError(db);
        if (!ok) exec(db, "ROLLBACK");
        return ok;
    }
    if (pending.fd < 0) return false;
    ok = ok && writeStamp(pending.fresh.db, stamp);
    if (!ok && why->empty()) *why = lastError(pending.fresh.db);
    closeStore(pending.fresh);
    NewFile file{findSavePlace(pending.path), pending.temp, pending.fd};
    pending.fd = -1;
    return closeNewFile(file, ok, why);
}

bool writeStore(const std::string& path, DetailsStore* from, const StoreWrite& write, const std::string& stamp,
                std::string* why) {
    PendingStore pending;
    startStore(path, from, write, &pending);
    return finishStore(pending, true, stamp, why);
}

std::string_view locationInVolume(const CatalogNode* volume, const CatalogNode* directory) {
    if (!directory->comment) return {};
    std::string_view text = *directory->comment;
    if (text.starts_with(volume->name)) text.remove_prefix(volume->name.size());
    return text;
}
