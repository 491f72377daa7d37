// The details store beside the catalog file: what a save keeps, what a load
// trusts, and what a damaged, locked or foreign store does to both.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>

#include "catalog/catalog_journal.h"
#include "catalog/details_store.h"
#include "catalog/entry_details.h"
#include "catalog/list_import.h"
#include "catalog_test_support.h"
#include "platform/volume_entry.h"

namespace {

// Two volumes; WORK: has a top directory and \DOCS.
const std::string twoVolumes =
    "24   123904 0 FTTWORK:\r\n"
    "0        0 0 TTT\r\n"
    "WORK:\r\n"
    "32     1536 5287 FTFLETTER.TXT\r\n"
    "32       11 5287 FFFnotes -> LETTER.TXT\r\n"
    "0        0 0 TFT\r\n"
    "WORK:\\DOCS\r\n"
    "32    12345 4481 TFFREADME.DOC\r\n"
    "first version of the manual\r\n"
    "24     1000 0 FFTSTICK:\r\n"
    "0        0 0 TFT\r\n"
    "STICK:\r\n"
    "32        7 4481 FFFA.TXT\r\n";

CatalogNode* entryAt(std::string_view volume, std::string_view location, std::string_view name) {
    CatalogNode* v = findChild(volume, catalogRoot);
    for (CatalogNode* d = v ? v->firstChild : nullptr; d; d = d->next)
        if (d->comment && *d->comment == location) return findChild(name, d);
    return nullptr;
}

EntryFacts fileFacts(int64_t seconds, uint64_t inode) {
    EntryFacts f;
    f.kind = EntryKind::file;
    f.hasTime = true;
    f.mtimeSeconds = seconds;
    f.mtimeNanos = 123456789;
    f.hasOwner = true;
    f.mode = 0100644;
    f.uid = 1000;
    f.gid = 100;
    f.hasIdentity = true;
    f.device = 0xFD01;
    f.inode = inode;
    f.links = 1;
    return f;
}

EntryFacts linkFacts() {
    EntryFacts f = fileFacts(1798000000, 77);
    f.kind = EntryKind::link;
    f.mode = 0120777;
    f.linkTarget = "LETTER.TXT";
    return f;
}

VolumeFacts workFacts() { return {"ext4", "0b7c-4d2e-uuid", 1 << 30, 1 << 20, "/media/work", 1798100000}; }

void expectSameFacts(const EntryFacts& a, const EntryFacts& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.mtimeSeconds, b.mtimeSeconds);
    EXPECT_EQ(a.mtimeNanos, b.mtimeNanos);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.uid, b.uid);
    EXPECT_EQ(a.gid, b.gid);
    EXPECT_EQ(a.device, b.device);
    EXPECT_EQ(a.inode, b.inode);
    EXPECT_EQ(a.links, b.links);
    EXPECT_EQ(a.linkTarget, b.linkTarget);
}

// One number from the store, read with SQLite as a user's query would.
int64_t storeNumber(const std::string& store, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    int64_t value = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        value = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return value;
}

class DetailsStoreTest : public ProgramTest {
protected:
    std::string catalog, store;
    void SetUp() override {
        ProgramTest::SetUp();
        catalog = path("CATALOG.CAT");
        store = catalog + ".sqlite";
        writeFile("CATALOG.CAT", twoVolumes);
    }
    // Loads the catalog file and its store, as the load dialog does.
    DetailsResult load() {
        EXPECT_TRUE(loadCatalogFrom(catalog));
        EXPECT_TRUE(lastLoad.ok());
        return attachDetailsStore(catalog);
    }
    // Reads WORK: again in this session: the volume and its three entries.
    void noteWorkRead() {
        noteVolumeFacts(findChild("WORK:", catalogRoot), workFacts());
        noteEntryFacts(entryAt("WORK:", "WORK:", "LETTER.TXT"), fileFacts(-315619200, 12));  // 1960
        noteEntryFacts(entryAt("WORK:", "WORK:", "notes -> LETTER.TXT"), linkFacts());
        noteEntryFacts(entryAt("WORK:", "WORK:\\DOCS", "README.DOC"), fileFacts(4398046511104, 13));  // past 2107
        noteDetailFields(entryAt("WORK:", "WORK:\\DOCS", "README.DOC"), DetailTable::media,
                         {{"mime", "application/msword"}, {"pages", "3"}});
    }
    DetailsResult save(const std::string& to) {
        EXPECT_TRUE(writeCatalogFile(to, catalogRoot).ok());
        return saveDetailsStore(to, catalogRoot);
    }
};

TEST_F(DetailsStoreTest, WhatASaveStoresALoadGivesBackWhole) {
    load();
    noteWorkRead();
    DetailsResult saved = save(catalog);
    ASSERT_TRUE(saved.ok) << saved.message;
    resetEntryDetails();
    ASSERT_TRUE(load().ok);

    auto letter = entryDetails(entryAt("WORK:", "WORK:", "LETTER.TXT"));
    ASSERT_TRUE(letter);
    expectSameFacts(letter->facts, fileFacts(-315619200, 12));
    EXPECT_EQ(letter->size, 1536u);
    auto link = entryDetails(entryAt("WORK:", "WORK:", "notes -> LETTER.TXT"));
    ASSERT_TRUE(link);
    expectSameFacts(link->facts, linkFacts());
    auto readme = entryDetails(entryAt("WORK:", "WORK:\\DOCS", "README.DOC"));
    ASSERT_TRUE(readme);
    EXPECT_EQ(readme->facts.mtimeSeconds, 4398046511104);
    EXPECT_EQ(detailFields(entryAt("WORK:", "WORK:\\DOCS", "README.DOC"), DetailTable::media),
              (std::vector<DetailField>{{"mime", "application/msword"}, {"pages", "3"}}));
    EXPECT_TRUE(detailFields(entryAt("WORK:", "WORK:\\DOCS", "README.DOC"), DetailTable::checksums).empty());

    auto volume = volumeDetails(findChild("WORK:", catalogRoot));
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->serial, "0b7c-4d2e-uuid");
    EXPECT_EQ(volume->fileSystem, "ext4");
    EXPECT_EQ(volume->capacity, 1u << 30);
    EXPECT_EQ(volume->readTime, 1798100000);
    // A volume never read with details has none.
    EXPECT_FALSE(volumeDetails(findChild("STICK:", catalogRoot)));
    EXPECT_FALSE(entryDetails(entryAt("STICK:", "STICK:", "A.TXT")));
    // The store answers the sqlite3 shell with plain tables.
    EXPECT_EQ(storeNumber(store, "PRAGMA user_version"), detailsSchemaVersion);
    EXPECT_EQ(storeNumber(store, "SELECT count(*) FROM entries WHERE kind = 'link' AND target = 'LETTER.TXT'"), 1);
}

// The catalog file rules: an entry another program removed or changed has
// no details, and its row goes at the next save; the rest are kept.
TEST_F(DetailsStoreTest, ACatalogChangedElsewhereKeepsOnlyTheDetailsThatStillFit) {
    load();
    noteWorkRead();
    ASSERT_TRUE(save(catalog).ok);
    resetEntryDetails();
    std::string changed = twoVolumes;
    changed.replace(changed.find("    1536"), 8, "    1537");           // LETTER.TXT changed
    changed.replace(changed.find("FFFnotes"), 3, "FFF");                // the link renamed...
    changed.replace(changed.find("notes -> LETTER.TXT"), 19, "NOTES");  // ...to NOTES
    writeFile("CATALOG.CAT", changed);
    ASSERT_TRUE(load().ok);

    EXPECT_FALSE(entryDetails(entryAt("WORK:", "WORK:", "LETTER.TXT")));
    EXPECT_FALSE(entryDetails(entryAt("WORK:", "WORK:", "NOTES")));
    EXPECT_TRUE(entryDetails(entryAt("WORK:", "WORK:\\DOCS", "README.DOC")));

    ASSERT_TRUE(saveDetailsStore(catalog, catalogRoot).ok);
    EXPECT_EQ(storeNumber(store, "SELECT count(*) FROM entries"), 2);  // LETTER.TXT's row fits no more but is there
    EXPECT_EQ(storeNumber(store, "SELECT count(*) FROM entries WHERE name LIKE 'notes%'"), 0);
    EXPECT_EQ(storeNumber(store, "SELECT count(*) FROM media"), 2);
}

// Reading a volume again: rows stored for the earlier reading no longer
// count, even for an entry the new reading gave no facts for.
TEST_F(DetailsStoreTest, AVolumeReadAgainTakesOnlyItsNewFacts) {
    load();
    noteWorkRead();
    ASSERT_TRUE(save(catalog).ok);
    resetEntryDetails();
    load();
    noteVolumeFacts(findChild("WORK:", catalogRoot), workFacts());
    EXPECT_FALSE(entryDetails(entryAt("WORK:", "WORK:", "LETTER.TXT")));
    ASSERT_TRUE(save(catalog).ok);
    EXPECT_EQ(storeNumber(store, "SELECT count(*) FROM entries"), 0);
    EXPECT_EQ(storeNumber(store, "SELECT count(*) FROM volumes"), 1);
}

// A deleted volume takes its rows along; a copy under another name (W to a
// new file, the rescue copy) carries the stored rows of the rest.
TEST_F(DetailsStoreTest, AnotherNameCarriesTheRowsAndADeletedVolumeTakesItsOwn) {
    load();
    noteWorkRead();
    noteVolumeFacts(findChild("STICK:", catalogRoot), {"vfat", "1234-ABCD", 0, 0, "/dev/sdb1", 1});
    noteEntryFacts(entryAt("STICK:", "STICK:", "A.TXT"), fileFacts(1, 2));
    ASSERT_TRUE(save(catalog).ok);

    disposeSubtree(findChild("STICK:", catalogRoot));
    std::string copy = path("COPY.CAT");
    ASSERT_TRUE(writeCatalogFile(copy, catalogRoot).ok());
    ASSERT_TRUE(saveDetailsCopy(copy, catalogRoot).ok);
    EXPECT_EQ(storeNumber(copy + ".sqlite", "SELECT count(*) FROM entries"), 3);
    EXPECT_EQ(storeNumber(copy + ".sqlite", "SELECT count(*) FROM volumes WHERE name = 'STICK:'"), 0);
    // The copy left the catalog's own store as it was.
    EXPECT_EQ(storeNumber(store, "SELECT count(*) FROM volumes"), 2);
}

TEST_F(DetailsStoreTest, NoStoreMeansNoDetailsAndNoMessage) {
    DetailsResult opened = load();
    EXPECT_TRUE(opened.ok);
    EXPECT_EQ(opened.message, "");
    EXPECT_FALSE(entryDetails(entryAt("WORK:", "WORK:", "LETTER.TXT")));
}

// A store that cannot be read is named once; the catalog loads all the same,
// and nothing that could still be mended is lost.
TEST_F(DetailsStoreTest, ADamagedStoreIsReportedAndSetAsideAtTheSave) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    for (const Case& c : {Case{"not SQLite", "garbage that is no database at all, long enough to be a header.."},
                          Case{"another SQLite file", ""}}) {
        SCOPED_TRACE(c.what);
        resetEntryDetails();
        std::remove((store + ".damaged").c_str());
        if (c.bytes.empty()) {
            writeFile("CATALOG.CAT.sqlite", "");
            sqlite3* db = nullptr;
            sqlite3_open(store.c_str(), &db);
            sqlite3_exec(db, "CREATE TABLE notes (x); PRAGMA user_version = 1;", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        } else {
            writeFile("CATALOG.CAT.sqlite", c.bytes);
        }
        std::string before = readFile("CATALOG.CAT.sqlite");
        DetailsResult opened = load();
        EXPECT_FALSE(opened.ok);
        EXPECT_NE(opened.message.find("DAMAGED"), std::string::npos) << opened.message;
        EXPECT_EQ(countNodes(catalogRoot), 9);
        noteWorkRead();
        ASSERT_TRUE(save(catalog).ok);
        EXPECT_EQ(readFile("CATALOG.CAT.sqlite.damaged"), before);
        EXPECT_EQ(storeNumber(store, "SELECT count(*) FROM entries"), 3);
    }
}

// The store is a file anyone can hand over: views and triggers in it are
// not ours, so it is not used (a view in place of a table crashed the save).
TEST_F(DetailsStoreTest, AStoreWithViewsOrTriggersIsSetAsideAsDamaged) {
    for (const char* sql : {"ALTER TABLE volumes RENAME TO kept; CREATE VIEW volumes AS SELECT * FROM kept UNION ALL "
                            "SELECT 99, 'GONE:', '', '', 0, 0, '', 0;",
                            "CREATE TRIGGER noted AFTER INSERT ON entries BEGIN DELETE FROM checksums; END;"}) {
        SCOPED_TRACE(sql);
        resetEntryDetails();
        std::remove(store.c_str());
        std::remove((store + ".damaged").c_str());
        load();
        noteWorkRead();
        ASSERT_TRUE(save(catalog).ok);
        sqlite3* db = nullptr;
        sqlite3_open(store.c_str(), &db);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        std::string before = readFile("CATALOG.CAT.sqlite");
        DetailsResult opened = load();
        EXPECT_FALSE(opened.ok);
        EXPECT_NE(opened.message.find("DAMAGED"), std::string::npos) << opened.message;
        noteWorkRead();
        ASSERT_TRUE(save(catalog).ok);
        EXPECT_EQ(readFile("CATALOG.CAT.sqlite.damaged"), before);
        EXPECT_EQ(storeNumber(store, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' OR name = 'kept'"), 0);
        EXPECT_EQ(storeNumber(store, "SELECT count(*) FROM entries"), 3);
    }
}

TEST_F(DetailsStoreTest, AStoreOfANewerNeloxIsNeverReplaced) {
    sqlite3* db = nullptr;
    sqlite3_open(store.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE future (x); PRAGMA user_version = 7;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::string before = readFile("CATALOG.CAT.sqlite");
    DetailsResult opened = load();
    EXPECT_NE(opened.message.find("newer Nelox"), std::string::npos) << opened.message;
    noteWorkRead();
    DetailsResult saved = save(catalog);
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.message.find("DETAILS NOT SAVED"), std::string::npos) << saved.message;
    EXPECT_EQ(readFile("CATALOG.CAT.sqlite"), before);
}

// Another program in the middle of a write to the store: the load says so
// and goes on; the save says the details were not saved, and the catalog is.
TEST_F(DetailsStoreTest, ALockedStoreIsReportedAtLoadAndAtSave) {
    load();
    noteWorkRead();
    ASSERT_TRUE(save(catalog).ok);
    resetEntryDetails();
    sqlite3* other = nullptr;
    sqlite3_open(store.c_str(), &other);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    DetailsResult opened = load();
    EXPECT_NE(opened.message.find("IN USE"), std::string::npos) << opened.message;
    EXPECT_EQ(countNodes(catalogRoot), 9);
    noteWorkRead();
    DetailsResult saved = save(catalog);
    EXPECT_NE(saved.message.find("in use"), std::string::npos) << saved.message;
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(saveDetailsStore(catalog, catalogRoot).ok);  // the facts were kept for the next save
}

// A save killed at any moment leaves a store that opens and holds the rows
// of one whole save: the old one or the new one.
TEST_F(DetailsStoreTest, ASaveKilledAtAnyMomentLeavesTheOldStoreOrTheNew) {
    load();
    noteWorkRead();
    ASSERT_TRUE(save(catalog).ok);
    // Each save starts from the first catalog, whatever the last one saved.
    const std::string first = path("FIRST.CAT");
    std::filesystem::copy_file(catalog, first);
    std::mt19937 random(2026);
    for (int round = 0; round < 16; ++round) {
        pid_t child = fork();
        if (child == 0) {
            // Saves that alternate between a store of 3 rows and one of 3 +
            // 2000, written in place or as a new file (nothing attached).
            for (int n = 0;; ++n) {
                resetEntryDetails();
                loadCatalogFrom(first);
                if (n % 4 < 2) attachDetailsStore(catalog);
                noteWorkRead();
                CatalogNode* extra = findChild("STICK:", catalogRoot);
                noteVolumeFacts(extra, {});
                if (n % 2) {
                    for (int i = 0; i < 2000; ++i) {
                        std::string name = "F" + std::to_string(i);
                        CatalogNode* node = newNode(name);
                        insertChild(node, extra->firstChild);
                        noteEntryFacts(node, fileFacts(i, i));
                    }
                }
                saveCatalogAndDetails(catalog, catalogRoot,
                                      [&] { return writeCatalogFile(catalog, catalogRoot).ok(); });
            }
        }
        ASSERT_GT(child, 0);
        usleep(std::uniform_int_distribution<useconds_t>(5000, 150000)(random));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        resetEntryDetails();
        ASSERT_TRUE(loadCatalogFrom(catalog));
        EXPECT_TRUE(countNodes(catalogRoot) == 9 || countNodes(catalogRoot) == 2009) << countNodes(catalogRoot);
        std::string why;
        DetailsStore opened;
        ASSERT_EQ(openStore(opened, store, &why), StoreState::ok) << why;
        closeStore(opened);
        EXPECT_EQ(storeNumber(store, "PRAGMA integrity_check"), 0);  // "ok" reads as 0
        int64_t rows = storeNumber(store, "SELECT count(*) FROM entries");
        EXPECT_TRUE(rows == 3 || rows == 2003) << rows;
    }
    // The next save as a new file takes away what the killed ones left.
    std::filesystem::remove(first);
    resetEntryDetails();
    loadCatalogFrom(catalog);
    ASSERT_TRUE(saveDetailsStore(catalog, catalogRoot).ok);
    for (const auto& file : std::filesystem::directory_iterator(dir))
        EXPECT_TRUE(file.path().filename() == "CATALOG.CAT" || file.path().filename() == "CATALOG.CAT.sqlite")
            << file.path();
}

// A store saved by the first version (kept in tests/fixtures, as that
// version wrote it from a read of a small tree with --hash full and
// --metadata) is converted when the catalog loads: every row is there.
class OlderStoreTest : public ProgramTest {
protected:
    std::string catalog, store;
    void SetUp() override {
        ProgramTest::SetUp();
        catalog = path("V1.CAT");
        store = catalog + ".sqlite";
        const std::string fixtures = NELOX_SOURCE_DIR "/tests/fixtures/details-v1/";
        std::filesystem::copy_file(fixtures + "V1.CAT", catalog);
        std::filesystem::copy_file(fixtures + "V1.CAT.sqlite", store);
    }
    DetailsResult load() {
        EXPECT_TRUE(loadCatalogFrom(catalog));
        return attachDetailsStore(catalog);
    }
};

TEST_F(OlderStoreTest, AFirstVersionStoreIsConvertedWithEveryRow) {
    DetailsResult opened = load();
    ASSERT_TRUE(opened.ok) << opened.message;
    EXPECT_EQ(opened.message, "");
    EXPECT_EQ(storeNumber(store, "PRAGMA user_version"), detailsSchemaVersion);
    EXPECT_EQ(storeNumber(store, "SELECT count(*) FROM entries"), 9);
    EXPECT_EQ(storeNumber(store, "SELECT count(*) FROM directories"), 4);
    EXPECT_EQ(storeNumber(store, "SELECT count(*) FROM media"), 9);
    EXPECT_EQ(storeNumber(store, "SELECT count(*) FROM checksums"), 6);
    EXPECT_EQ(storeNumber(store, "SELECT count(*) FROM places WHERE volume = 'STICK:' AND location = '\\arch\\z.zip'"),
              2);

    auto old = entryDetails(entryAt("STICK:", "STICK:\\sub", "b.txt"));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->facts.mtimeSeconds, -152391233);  // 1965
    EXPECT_EQ(old->facts.mtimeNanos, 123456789u);
    auto link = entryDetails(entryAt("STICK:", "STICK:", "link"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->facts.kind, EntryKind::link);
    EXPECT_EQ(link->facts.linkTarget, "a.txt");
    EXPECT_EQ(detailFields(entryAt("STICK:", "STICK:\\sub", "red.png"), DetailTable::media),
              (std::vector<DetailField>{{"height", "4"}, {"mime", "image/png"}, {"width", "4"}}));
    EXPECT_EQ(detailFields(entryAt("STICK:", "STICK:", "a.txt"), DetailTable::checksums),
              (std::vector<DetailField>{{"xxh3-128", "6bba86c7e069f56d5a10b435f1c8e49c"}}));
    auto member = entryDetails(entryAt("STICK:", "STICK:\\arch\\z.zip", "sub\\b.txt"));
    ASSERT_TRUE(member);
    EXPECT_FALSE(member->facts.hasOwner);
    auto volume = volumeDetails(findChild("STICK:", catalogRoot));
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->fileSystem, "ext4");
    EXPECT_EQ(volume->readTime, 1798242146);

    // Nothing is left beside it, and the next save keeps every row.
    ASSERT_TRUE(writeCatalogFile(catalog, catalogRoot).ok());
    ASSERT_TRUE(saveDetailsStore(catalog, catalogRoot).ok);
    EXPECT_EQ(storeNumber(store, "SELECT count(*) FROM entries"), 9);
    for (const auto& file : std::filesystem::directory_iterator(dir))
        EXPECT_TRUE(file.path().filename() == "V1.CAT" || file.path().filename() == "V1.CAT.sqlite") << file.path();
}

// A first-version store that cannot be converted is named once, the catalog
// loads without its details, and the file stays as it was until the next
// save sets it aside.
TEST_F(OlderStoreTest, ADamagedFirstVersionStoreIsReportedOnceAndKept) {
    struct Case {
        const char* what;
        const char* sql;   // run on the fixture's copy
        size_t cutTo = 0;  // bytes kept of it
    };
    for (const Case& c :
         {Case{"a table missing", "DROP TABLE checksums;"},
          Case{"a column missing", "ALTER TABLE entries DROP COLUMN target;"}, Case{"cut short", "", 4096}}) {
        SCOPED_TRACE(c.what);
        resetEntryDetails();
        std::filesystem::remove(store);
        std::filesystem::remove(store + ".damaged");
        std::filesystem::copy_file(NELOX_SOURCE_DIR "/tests/fixtures/details-v1/V1.CAT.sqlite", store);
        if (*c.sql) {
            sqlite3* db = nullptr;
            sqlite3_open(store.c_str(), &db);
            ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        if (c.cutTo) std::filesystem::resize_file(store, c.cutTo);
        std::string before = readFile("V1.CAT.sqlite");
        DetailsResult opened = load();
        EXPECT_FALSE(opened.ok);
        EXPECT_NE(opened.message.find("DAMAGED"), std::string::npos) << opened.message;
        EXPECT_EQ(countNodes(catalogRoot), 14);
        EXPECT_FALSE(entryDetails(entryAt("STICK:", "STICK:", "a.txt")));
        EXPECT_EQ(readFile("V1.CAT.sqlite"), before);
        for (const auto& file : std::filesystem::directory_iterator(dir))
            EXPECT_TRUE(file.path().filename() == "V1.CAT" || file.path().filename() == "V1.CAT.sqlite") << file.path();
        ASSERT_TRUE(writeCatalogFile(catalog, catalogRoot).ok());
        ASSERT_TRUE(saveDetailsStore(catalog, catalogRoot).ok);
        EXPECT_EQ(readFile("V1.CAT.sqlite.damaged"), before);
    }
}

// The store is written while the catalog file is, and put in place only
// once the catalog file is saved: when that fails, the store stays as it was
// and this session's facts wait for the next save.
TEST_F(DetailsStoreTest, AStoreIsPutInPlaceOnlyAfterItsCatalogFile) {
    load();
    noteWorkRead();
    ASSERT_TRUE(save(catalog).ok);
    resetEntryDetails();
    load();
    noteWorkRead();
    noteVolumeFacts(findChild("STICK:", catalogRoot), {"vfat", "1234-ABCD", 0, 0, "/dev/sdb1", 1});
    noteEntryFacts(entryAt("STICK:", "STICK:", "A.TXT"), fileFacts(1, 2));
    std::string storeBefore = readFile("CATALOG.CAT.sqlite"), catalogBefore = readFile("CATALOG.CAT");
    for (bool attached : {true, false}) {
        SCOPED_TRACE(attached ? "in place" : "a new file");
        if (!attached) {
            ASSERT_TRUE(attachDetailsStore(path("NONE.CAT")).ok);  // nothing attached, facts kept
        }
        int written = 0;
        DetailsResult failed = saveCatalogAndDetails(catalog, catalogRoot, [&] { return ++written, false; });
        EXPECT_EQ(written, 1);
        EXPECT_TRUE(failed.ok) << failed.message;  // the catalog's failure is the caller's to tell
        EXPECT_EQ(readFile("CATALOG.CAT.sqlite"), storeBefore);
        EXPECT_EQ(readFile("CATALOG.CAT"), catalogBefore);
        EXPECT_TRUE(entryDetails(entryAt("STICK:", "STICK:", "A.TXT")));
        for (const auto& file : std::filesystem::directory_iterator(dir))
            EXPECT_TRUE(file.path().filename() == "CATALOG.CAT" || file.path().filename() == "CATALOG.CAT.sqlite")
                << file.path();
    }
    DetailsResult saved =
        saveCatalogAndDetails(catalog, catalogRoot, [&] { return writeCatalogFile(catalog, catalogRoot).ok(); });
    ASSERT_TRUE(saved.ok) << saved.message;
    EXPECT_EQ(storeNumber(store, "SELECT count(*) FROM entries"), 4);
    EXPECT_EQ(storeNumber(store, "SELECT count(*) FROM volumes WHERE serial = '1234-ABCD'"), 1);
    resetEntryDetails();
    ASSERT_TRUE(load().ok);
    EXPECT_TRUE(entryDetails(entryAt("STICK:", "STICK:", "A.TXT")));
}

// The date-times exports write, against strftime's of the C library's
// local time, in zones on either side of UTC and in years of three and
// five digits (written as ISO 8601 has them: 0702, +11476); in UTC where
// the offset has seconds (the local mean time of a place before zones).
TEST(IsoDateTime, WrittenAsStrftimeWritesTheLocalTime) {
    const char* before = std::getenv("TZ");
    std::string saved = before ? before : "";
    auto expected = [](int64_t seconds, uint32_t nanos) {
        time_t t = time_t(seconds);
        struct tm local;
        localtime_r(&t, &local);
        bool utc = local.tm_gmtoff % 60 != 0;
        if (utc) gmtime_r(&t, &local);
        char text[80];
        int year = local.tm_year + 1900;
        size_t n = size_t(std::snprintf(text, sizeof text, year >= 0 && year <= 9999 ? "%04d" : "%+05d", year));
        n += std::strftime(text + n, sizeof text - n, "-%m-%dT%H:%M:%S", &local);
        if (nanos) n += size_t(std::snprintf(text + n, sizeof text - n, ".%09u", nanos));
        if (utc) return std::string(text) + "Z";
        long offset = local.tm_gmtoff / 60;
        std::snprintf(text + n, sizeof text - n, "%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 60,
                      std::labs(offset) % 60);
        return std::string(text);
    };
    std::mt19937_64 random(7);
    for (const char* zone : {"Europe/Berlin", "America/St_Johns", "Asia/Kolkata", "UTC0"}) {
        setenv("TZ", zone, 1);
        tzset();
        resetLocalDates();
        for (int i = 0; i < 5000; ++i) {
            int64_t seconds = int64_t(random() % 8000000000) - 3000000000;
            uint32_t nanos = i % 2 ? uint32_t(random() % 1000000000) : 0;
            ASSERT_EQ(isoDateTime(seconds, nanos, true), expected(seconds, nanos)) << zone;
        }
        for (int64_t seconds : {int64_t(-40000000000), int64_t(300000000000)})
            ASSERT_EQ(isoDateTime(seconds), expected(seconds, 0)) << zone;
    }
    if (before)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    resetLocalDates();
}

// Every time a 64-bit count of seconds holds is written as a date-time the
// import reads back to the same second and nanosecond: local years before
// 1000 and after 9999, and UTC ("Z") beyond the years the C library's
// local time handles.
TEST(IsoDateTime, ReadBackTheSameForEverySecondsCount) {
    const char* before = std::getenv("TZ");
    std::string saved = before ? before : "";
    struct Case {
        int64_t seconds;
        const char* text;  // in UTC0
    } cases[] = {
        {-30000000000, "1019-05-04T18:40:00+00:00"},   {-40000000000, "0702-06-15T00:53:20+00:00"},
        {-70000000000, "-0249-10-15T19:33:20+00:00"},  {int64_t(1) << 31, "2038-01-19T03:14:08+00:00"},
        {300000000000, "+11476-08-15T05:20:00+00:00"}, {int64_t(1) << 60, "+36534630048-05-13T13:56:16Z"},
        {INT64_MAX, "+292277026596-12-04T15:30:07Z"},  {INT64_MIN, "-292277022657-01-27T08:29:52Z"},
    };
    std::mt19937_64 random(29);
    for (const char* zone : {"UTC0", "America/St_Johns", "Asia/Kolkata"}) {
        setenv("TZ", zone, 1);
        tzset();
        resetLocalDates();
        std::vector<int64_t> all;
        for (const Case& c : cases) {
            all.push_back(c.seconds);
            if (std::string(zone) == "UTC0") { EXPECT_EQ(isoDateTime(c.seconds), c.text); }
        }
        // Random counts at every scale, from a day to the whole range.
        for (int i = 0; i < 3000; ++i) all.push_back(int64_t(random()) >> (i % 48));
        for (int64_t seconds : all) {
            uint32_t nanos = uint32_t(random() % 1000000000);
            std::string text = isoDateTime(seconds, nanos, true);
            ListedTime read;
            ASSERT_TRUE(parseListedTime(text, &read)) << zone << " " << seconds << " " << text;
            ASSERT_EQ(read.seconds, seconds) << zone << " " << text;
            ASSERT_EQ(read.nanos, nanos) << zone << " " << text;
        }
    }
    // A year past what 64-bit seconds reach is refused, not wrapped round.
    ListedTime read;
    EXPECT_FALSE(parseListedTime("+292277026596-12-04T15:30:08Z", &read));
    EXPECT_FALSE(parseListedTime("-292277022657-01-27T08:29:51Z", &read));
    EXPECT_FALSE(parseListedTime("+999999999999-01-01T00:00:00Z", &read));
    if (before)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    resetLocalDates();
}

}  // namespace
