// What the catalog knows of its entries and volumes beyond their records:
// the facts the readers gave (whole times, kind, owner, identity, the disk's
// serial) and the rows later steps add (media details, checksums). Facts of
// volumes read in this session are held here, by node, until a save puts
// them in the details store; the rest are read from the store on demand, so
// a loaded catalog costs no memory per entry for them.
//
// The catalog file is the authority on what exists: a stored row counts for
// an entry only while the entry is there with the size the row records.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog_tree.h"
#include "platform/entry_facts.h"

// An entry's facts and its size as a whole number of bytes.
struct EntryDetails {
    EntryFacts facts;
    uint64_t size = 0;
};

// The tables that later steps fill, one row per field of an entry.
enum class DetailTable : uint8_t { media, checksums };
struct DetailField {
    std::string field;  // "mime", "width", "xxh128", ...
    std::string value;
    bool operator==(const DetailField&) const = default;
};

// ---- this session's facts, noted by the readers ----

// False only to measure a read without them: the readers' facts are then
// not kept.
extern bool entryFactsKept;

// The facts of an entry (or archive member) just read; replaces what the
// node had.
void noteEntryFacts(const CatalogNode* entry, const EntryFacts& facts);
// The facts of a volume just read. Its entries' details then come from this
// session alone until it is saved: rows stored for an earlier reading no
// longer count.
void noteVolumeFacts(const CatalogNode* volume, const VolumeFacts& facts);
// Rows of one table for an entry just read, replacing that table's rows.
void noteDetailFields(const CatalogNode* entry, DetailTable table, std::vector<DetailField> fields);
// A copy of a node takes its session facts (the journal's replay copies volumes).
void copyNodeDetails(const CatalogNode* from, const CatalogNode* to);
// A node being freed: its session facts go with it. Called by the tree.
void forgetNodeDetails(const CatalogNode* node);

// ---- what is known, from this session or from the store ----

std::optional<EntryDetails> entryDetails(const CatalogNode* entry);
std::optional<VolumeFacts> volumeDetails(const CatalogNode* volume);
std::vector<DetailField> detailFields(const CatalogNode* entry, DetailTable table);
// Whether any entry is known to be a symbolic link (this session's or the store's).
bool haveLinkDetails();
// Whether any entry may have rows of the table (this session's or the store's).
bool haveDetailFields(DetailTable table);

// A condition every entry a question wants meets, that the store can check
// before its rows are read: a row of field with a value in [from, to) (an
// empty to: no end). An empty field narrows nothing.
struct FieldNarrowing {
    std::string field, from, to;
};

// Every entry that has rows of the table, with them, this session's and
// the store's, for questions about the whole catalog; each entry once.
// Stored entries that fail the narrowing may be left out.
void forEachDetailFields(DetailTable table,
                         const std::function<void(const CatalogNode*, const std::vector<DetailField>&)>& visit,
                         const FieldNarrowing& narrowing = {});

// ---- the store beside the catalog file ----

// The details store of a catalog file: its name with ".sqlite" added.
std::string detailsStorePath(const std::string& catalogPath);

// What opening or saving the store came to. message is one line for the
// user, empty when all went well or there is simply no store.
struct DetailsResult {
    bool ok = true;
    std::string message;
};

// After the catalog file at catalogPath was loaded: its store is the one
// details are read from. A missing store means no details; a damaged,
// locked or newer one gives a message and no details.
DetailsResult attachDetailsStore(const std::string& catalogPath);
// No store, no session facts: the catalog was discarded or is new.
void resetEntryDetails();

// After the catalog was saved to catalogPath: writes its store, carrying
// over what the attached store holds for entries still in the tree and this
// session's facts. A crash leaves the old store or the new one whole. The
// saved store becomes the attached one and the session's facts are dropped
// (the store has them now).
DetailsResult saveDetailsStore(const std::string& catalogPath, const CatalogNode* root);
// The same for a copy (the rescue copy): nothing attached changes.
DetailsResult saveDetailsCopy(const std::string& catalogPath, const CatalogNode* root);
// Saves the catalog file by writeCatalog (true when it is saved) and its
// store at once: the store's rows are written on a thread of their own
// meanwhile, and the store is put in place only once the catalog file is
// (without it, the store stays as it was and so do this session's facts).
// Nothing else may use the details until it returns.
using CatalogWrite = std::function<bool()>;
DetailsResult saveCatalogAndDetails(const std::string& catalogPath, const CatalogNode* root,
                                    const CatalogWrite& writeCatalog);

// A time as ISO 8601 in local time with its offset: "2026-12-24T10:00:05+01:00",
// with the nanoseconds after the seconds when withNanos and there are any.
std::string isoDateTime(int64_t seconds, uint32_t nanos = 0, bool withNanos = false);
// The kind's name as the store and the exports write it: "file", "link", ...
const char* entryKindName(EntryKind kind);
