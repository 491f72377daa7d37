// The details box: what the store knows of the entry or volume under the
// bar, over the browser, which comes back as it was.
#include <cstdlib>
#include <ctime>

#include "base/settings.h"
#include "base/text.h"
#include "browser_test_support.h"
#include "catalog/content_copies.h"
#include "catalog/entry_details.h"

namespace {

class DetailsBoxTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        const char* tz = std::getenv("TZ");
        oldTz = tz ? tz : "";
        hadTz = tz != nullptr;
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override {
        if (hadTz)
            setenv("TZ", oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        BrowserTest::TearDown();
    }
    std::string oldTz;
    bool hadTz = false;
};

std::string boxRow(const std::string& text) { return "│ " + padRight(text, 62) + " │"; }

TEST_F(DetailsBoxTest, AnEntryShowsItsWholeTimeKindTargetModeAndOwner) {
    CatalogNode* dir = addVolume("DISK1");
    CatalogNode* link = addEntry(dir, "notes", 0);
    EntryFacts f;
    f.kind = EntryKind::link;
    f.hasTime = true;
    f.mtimeSeconds = -315576000;  // 1960, before the catalog's dates begin
    f.mtimeNanos = 5;
    f.hasOwner = true;
    f.mode = 0120777;
    f.uid = 1000;
    f.gid = 100;
    f.hasIdentity = true;
    f.device = 0xFD01;
    f.inode = 77;
    f.links = 1;
    f.linkTarget = "../README.TXT";
    noteEntryFacts(link, f);
    press("A");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(textAt(6, 8, 66), "┌─ Details: notes ───────────────────────────────────────────────┐");
    EXPECT_EQ(textAt(7, 8, 66), boxRow(""));
    EXPECT_EQ(textAt(8, 8, 66), boxRow("Kind      : link"));
    EXPECT_EQ(textAt(9, 8, 66), boxRow("Modified  : 1960-01-01T12:00:00.000000005+00:00"));
    EXPECT_EQ(textAt(10, 8, 66), boxRow("Size      : 0 bytes"));
    EXPECT_EQ(textAt(11, 8, 66), boxRow("Target    : ../README.TXT"));
    EXPECT_EQ(textAt(12, 8, 66), boxRow("Mode      : lrwxrwxrwx  (0777)"));
    EXPECT_EQ(textAt(13, 8, 66), boxRow("Owner     : user 1000, group 100"));
    EXPECT_EQ(textAt(14, 8, 66), boxRow("Identity  : device fd01, inode 77, 1 link"));
    EXPECT_EQ(textAt(15, 8, 66), boxRow(""));
    EXPECT_EQ(
        textAt(16, 8, 66), "└" + std::string() + [] {
            std::string r;
            for (int i = 0; i < 64; ++i) r += "─";
            return r;
        }() + "┘");
    EXPECT_EQ(attrAt(9, 20), windowColors());
}

TEST_F(DetailsBoxTest, AnyKeyClosesItAndTheBrowserIsAsBefore) {
    addEntry(addVolume("DISK1"), "PLAIN.TXT");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    std::string before = screenDump();
    resetProgramState();
    resetBrowserState();
    addEntry(addVolume("DISK1"), "PLAIN.TXT");
    press("A");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(textAt(8, 8, 66), boxRow("No details are recorded for this entry."));
    resetProgramState();
    resetBrowserState();
    addEntry(addVolume("DISK1"), "PLAIN.TXT");
    press("A", " ");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(screenDump(), before);
}

// The checksum, with what equal ones prove, or why a file has none.
TEST_F(DetailsBoxTest, AFileShowsItsChecksumAndWhatItProves) {
    const std::string hex = "0a5d479ad42143e81136db234bf4b2b2";
    const struct {
        std::vector<DetailField> rows;
        std::vector<std::string> lines;
    } cases[] = {
        {{{"xxh3-128", hex}}, {"Checksum  : " + hex, "Hashed    : XXH3-128 of the whole content"}},
        {{{"xxh3-128-sample", hex}},
         {"Checksum  : " + hex, "Hashed    : XXH3-128 sample: equal ones are probable copies"}},
        {{{"unreadable", "read error: Input/output error"}}, {"Checksum  : none, read error: Input/output error"}},
    };
    for (const auto& c : cases) {
        resetProgramState();
        resetBrowserState();
        CatalogNode* file = addEntry(addVolume("DISK1"), "DATA.BIN", 1536);
        EntryFacts f;
        f.kind = EntryKind::file;
        noteEntryFacts(file, f);
        noteDetailFields(file, DetailTable::checksums, c.rows);
        press("A");
        ASSERT_TRUE(runUntilIdle(viewCatalog));
        EXPECT_EQ(textAt(8, 8, 66), boxRow("Kind      : file"));
        EXPECT_EQ(textAt(9, 8, 66), boxRow("Size      : 1,536 bytes"));
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(textAt(10 + int(i), 8, 66), boxRow(c.lines[i]));
        EXPECT_EQ(textAt(10 + int(c.lines.size()), 8, 66), boxRow(""));
    }
}

TEST_F(DetailsBoxTest, AVolumeShowsItsDisk) {
    CatalogNode* dir = addVolume("STICK");
    addEntry(dir, "A.TXT");
    noteVolumeFacts(dir->parent,
                    {"vfat", "1234-ABCD", 8000000000, 2500000000, "/media/stick on /dev/sdb1", 1798000000});
    press("V", "A");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(textAt(8, 8, 66), boxRow("Type      : vfat"));
    EXPECT_EQ(textAt(9, 8, 66), boxRow("Serial    : 1234-ABCD"));
    EXPECT_EQ(textAt(10, 8, 66), boxRow("Capacity  : 8,000,000,000 bytes"));
    EXPECT_EQ(textAt(11, 8, 66), boxRow("Used      : 2,500,000,000 bytes"));
    EXPECT_EQ(textAt(12, 8, 66), boxRow("Read from : /media/stick on /dev/sdb1"));
    EXPECT_EQ(textAt(13, 8, 66), boxRow("Read at   : 2026-12-23T04:26:40+00:00"));
}

}  // namespace
