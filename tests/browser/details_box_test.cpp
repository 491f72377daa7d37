// The details box: what the store knows of the entry or volume under the
// bar, over the browser, which comes back as it was.
#include <cstdlib>
#include <ctime>

#include "base/settings.h"
#include "base/text.h"
#include "browser_test_support.h"
#include "catalog/content_copies.h"
#include "catalog/entry_details.h"
#include "catalog/media_index.h"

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

MediaDetails mediaOf(const char* mime, std::initializer_list<std::pair<const char*, const char*>> fields,
                     const char* refusal = "") {
    MediaDetails d;
    d.mime = mime;
    d.kind = mediaKindOf(d.mime);
    for (const auto& [key, value] : fields) d.set(key, value);
    d.refusal = refusal;
    return d;
}

EntryFacts plainFile() {
    EntryFacts f;
    f.kind = EntryKind::file;
    return f;
}

TEST_F(DetailsBoxTest, MediaDetailsFollowTheFactsRelatedOnesOnOneLine) {
    struct Case {
        MediaDetails media;
        std::vector<std::string> rows;  // after Kind and Size
    } cases[] = {
        {mediaOf("image/jpeg", {{media_key::taken, "2019-07-14T10:30:00"},
                                {media_key::make, "Canon"},
                                {media_key::model, "Canon EOS 5D"},
                                {media_key::width, "1600"},
                                {media_key::height, "1200"},
                                {media_key::orientation, "6"},
                                {media_key::location, "yes"}}),
         {"Type      : image/jpeg", "Taken     : 2019-07-14T10:30:00", "Camera    : Canon EOS 5D",
          "Picture   : 1600 x 1200, orientation 6, location recorded"}},
        {mediaOf("audio/mpeg", {{media_key::artist, "Band"},
                                {media_key::title, "Song"},
                                {media_key::track, "3"},
                                {media_key::genre, "Rock"},
                                {media_key::duration, "245"},
                                {media_key::bitrate, "192"}}),
         {"Type      : audio/mpeg", "Artist    : Band", "Title     : Song", "Tags      : track 3, genre Rock",
          "Length    : 4:05, 192 kbit/s"}},
        {mediaOf("video/mp4", {{media_key::duration, "3723"},
                               {media_key::width, "1280"},
                               {media_key::height, "720"},
                               {media_key::videoCodec, "h264"},
                               {media_key::audioCodec, "aac"}}),
         {"Type      : video/mp4", "Picture   : 1280 x 720", "Length    : 1:02:03, video h264, audio aac"}},
        {mediaOf("application/pdf",
                 {{media_key::title, "Report"}, {media_key::author, "Ann"}, {media_key::pages, "12"}}),
         {"Type      : application/pdf", "Title     : Report", "Author    : Ann", "Pages     : 12"}},
        {mediaOf("image/x-canon-cr2", {}, "it took longer than 2000 ms"),
         {"Type      : image/x-canon-cr2", "Not read  : it took longer than 2000 ms"}},
    };
    for (const Case& c : cases) {
        resetProgramState();
        resetBrowserState();
        CatalogNode* file = addEntry(addVolume("DISK1"), "FILE", 10);
        noteEntryFacts(file, plainFile());
        noteMediaDetails(file, c.media);
        press("A");
        ASSERT_TRUE(runUntilIdle(viewCatalog));
        EXPECT_EQ(textAt(8, 8, 66), boxRow("Kind      : file")) << c.media.mime;
        EXPECT_EQ(textAt(9, 8, 66), boxRow("Size      : 10 bytes")) << c.media.mime;
        int row = 10;
        for (const std::string& text : c.rows) EXPECT_EQ(textAt(row++, 8, 66), boxRow(text)) << screenDump();
        EXPECT_EQ(textAt(row, 8, 66), boxRow("")) << screenDump();
        EXPECT_EQ(textAt(row + 1, 8, 1), "└") << screenDump();
    }
}

TEST_F(DetailsBoxTest, AnEntryWithMediaDetailsAloneShowsThem) {
    CatalogNode* member = addEntry(addVolume("DISK1"), "PHOTO.JPG", 10);
    noteMediaDetails(member, mediaOf("image/jpeg", {}));
    press("A");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(textAt(8, 8, 66), boxRow("Type      : image/jpeg"));
    EXPECT_EQ(textAt(9, 8, 66), boxRow(""));
}

// A value longer than its column goes on over the next rows under it (a
// MIME type whole, broken after a dot or a dash); one longer than three rows
// ends in "...". Wide characters take their two cells inside the frame.
TEST_F(DetailsBoxTest, LongValuesGoOnOverTheNextRows) {
    std::string longTitle;
    for (int i = 0; i < 40; ++i) longTitle += "word" + std::to_string(i) + " ";
    CatalogNode* file = addEntry(addVolume("DISK1"), "SLIDES", 10);
    noteMediaDetails(file, mediaOf("application/vnd.openxmlformats-officedocument.presentationml.presentation",
                                   {{media_key::title, longTitle.c_str()}, {media_key::author, "日本語の作者の名前"}}));
    press("A");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    const char* rows[] = {
        "Type      : application/vnd.openxmlformats-officedocument.",
        "            presentationml.presentation",
        "Title     : word0 word1 word2 word3 word4 word5 word6 word7",
        "            word8 word9 word10 word11 word12 word13 word14",
        "            word15 word16 word17 word18 word19 word20 word2...",
    };
    int row = 8;
    for (const char* text : rows) EXPECT_EQ(textAt(row++, 8, 66), boxRow(text)) << screenDump();
    std::string author = "│ Author    : 日本語の作者の名前" + std::string(62 - 12 - 18, ' ') + " │";
    EXPECT_EQ(textAt(row++, 8, 57), author) << screenDump();
    EXPECT_EQ(textAt(row, 8, 66), boxRow("")) << screenDump();
}

TEST_F(DetailsBoxTest, ALongBoxMovesUpAboveTheMenuLines) {
    CatalogNode* song = addEntry(addVolume("DISK1"), "SONG.MP3", 10);
    EntryFacts f = plainFile();
    f.hasTime = f.hasOwner = f.hasIdentity = true;
    noteEntryFacts(song, f);
    noteMediaDetails(song, mediaOf("audio/mpeg",
                                   {{media_key::taken, "2001-01-01T00:00:00"},
                                    {media_key::make, "M"},
                                    {media_key::width, "1"},
                                    {media_key::height, "1"},
                                    {media_key::artist, "A"},
                                    {media_key::album, "B"},
                                    {media_key::title, "C"},
                                    {media_key::author, "D"},
                                    {media_key::year, "2001"},
                                    {media_key::duration, "1"},
                                    {media_key::pages, "1"}},
                                   "a reason"));
    press("A");
    ASSERT_TRUE(runUntilIdle(viewCatalog));
    // Kind, Modified, Size, Mode, Owner, Identity, then 12 media lines: 18 lines in 22 rows.
    int top = 25 - 2 - 22 + 1;
    EXPECT_EQ(textAt(top, 8, 12), "┌─ Details: ") << screenDump();
    EXPECT_EQ(textAt(top + 2, 8, 66), boxRow("Kind      : file"));
    EXPECT_EQ(textAt(top + 19, 8, 66), boxRow("Not read  : a reason")) << screenDump();
    EXPECT_EQ(textAt(top + 21, 8, 1), "└") << screenDump();
}

}  // namespace
