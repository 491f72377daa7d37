// Statistics of a small catalog: every key's groups, archive members apart
// from the volumes' bytes, the biggest files, the scopes, and --stats output.
#include "catalog/catalog_stats.h"

#include <string>
#include <vector>

#include "catalog/catalog_tree.h"
#include "catalog/entry_details.h"
#include "harness.h"

namespace {

constexpr double mib = 1024.0 * 1024;

// A DOS date: years since 1980 from bit 9 up, the month in bits 5 to 8, the day in bits 0 to 4. 1
// March 2024 gives 44 * 512 + 3 * 32 + 1 = 22625. The parts are not checked, and from 2044 on the
// year reaches the sign bit.
int16_t packed(int year, int month, int day) { return int16_t(((year - 1980) << 9) | (month << 5) | day); }

// The free space goes into the node's size, which the totals report as free and not as bytes. The
// name has to bring its own colon, because addHolder builds locations from it.
CatalogNode* addVolume(std::string_view name, double free) {
    CatalogNode* volume = newNode(name);
    volume->attr = attrVolume | attrDirectory;
    volume->size = free;
    insertChild(volume, catalogRoot);
    return volume;
}

// A holder has no name; its comment is its location, the volume's name with the path appended. An
// empty path gives "PHOTOS:", the top directory, and "\OLD.ZIP" gives "PHOTOS:\OLD.ZIP".
CatalogNode* addHolder(CatalogNode* volume, std::string_view path) {
    CatalogNode* holder = newNode();
    setComment(holder, volume->name + std::string(path));
    insertChild(holder, volume);
    return holder;
}

// A caller that leaves the date out gets March 2024, so its file lands in the year group 2024.
CatalogNode* addEntry(CatalogNode* holder, std::string_view name, double size, int16_t date = packed(2024, 3, 1),
                      uint8_t attr = attrArchive) {
    CatalogNode* entry = newNode(name);
    entry->size = size;
    entry->date = date;
    entry->attr = attr;
    insertChild(entry, holder);
    return entry;
}

// Bytes are compared exactly although they are doubles, which works because the sizes are whole
// numbers far below 2^53.
struct Row {
    std::string label;
    int64_t files;
    double bytes;
    bool operator==(const Row&) const = default;
};
std::vector<Row> rowsOf(const std::vector<StatsGroup>& groups) {
    std::vector<Row> rows;
    for (const StatsGroup& g : groups) rows.push_back({g.label, g.files, g.bytes});
    return rows;
}

// PHOTOS: two photos, a film, a zip holding a photo and a text, a
// subdirectory; NOTES: a text without a date and an empty file.
class CatalogStatsTest : public ProgramTest {
protected:
    CatalogNode *photos, *notes;
    void SetUp() override {
        ProgramTest::SetUp();
        newCatalog();
        photos = addVolume("PHOTOS:", 1000);
        CatalogNode* root = addHolder(photos, "");
        CatalogNode* zip = addHolder(photos, "\\OLD.ZIP");
        addEntry(root, "a.JPG", 3 * mib, packed(2019, 7, 1));
        addEntry(root, "b.jpeg", 1 * mib, packed(2024, 1, 2));
        addEntry(root, "film.mkv", 700 * mib, packed(2024, 5, 5));
        addEntry(root, "OLD.ZIP", 2000, packed(2001, 1, 1));
        // The size of -1 must not reach the sums: this counts as one directory, not as a file, and
        // no byte total comes out one short.
        addEntry(root, "DCIM", -1, packed(2020, 1, 1), attrDirectory);
        addEntry(zip, "inside.jpg", 5000, packed(2001, 1, 1), 0);
        addEntry(zip, "read.me", 10, packed(2001, 1, 1), 0);
        notes = addVolume("NOTES:", 50);
        CatalogNode* notesRoot = addHolder(notes, "");
        addEntry(notesRoot, "todo.txt", 100, 0);
        addEntry(notesRoot, "empty", 0);
    }
    // A default query selects the whole catalog. The result is computed at the call, so a test
    // that adds entries or details has to call this again.
    static CatalogStats everything() {
        CompiledQuery compiled;
        std::string error;
        compileQuery(CatalogQuery{}, &compiled, &error);
        return catalogStats(compiled);
    }
};

TEST_F(CatalogStatsTest, TotalsKeepArchiveMembersApart) {
    CatalogStats s = everything();
    // Four files in PHOTOS, two in NOTES and the two members of the zip.
    EXPECT_EQ(s.files, 8);
    EXPECT_EQ(s.members, 2);
    EXPECT_EQ(s.directories, 1);
    EXPECT_EQ(s.volumes, 2);
    // The members' 5010 bytes stay out, since OLD.ZIP already counts with its own 2000.
    EXPECT_EQ(s.bytes, 704 * mib + 2000 + 100);
    EXPECT_EQ(s.memberBytes, 5010);
    EXPECT_EQ(s.free, 1050);
}

TEST_F(CatalogStatsTest, EveryKeysGroups) {
    CatalogStats s = everything();
    // Members do count in these groups: image is a.JPG, b.jpeg and the zip's inside.jpg, 3 MiB + 1
    // MiB + 5000. The rows therefore add up to bytes plus memberBytes, 704 MiB + 7110.
    EXPECT_EQ(rowsOf(s.by(StatsKey::type)), (std::vector<Row>{{"video", 1, 700 * mib},
                                                              {"image", 3, 4 * mib + 5000},
                                                              {"archive", 1, 2000},
                                                              {"document", 1, 100},
                                                              {"other", 2, 10}}));
    // Extensions in lower case, biggest first; a name without one apart.
    EXPECT_EQ(rowsOf(s.by(StatsKey::extension)), (std::vector<Row>{{".mkv", 1, 700 * mib},
                                                                   {".jpg", 2, 3 * mib + 5000},
                                                                   {".jpeg", 1, mib},
                                                                   {".zip", 1, 2000},
                                                                   {".txt", 1, 100},
                                                                   {".me", 1, 10},
                                                                   {"(none)", 1, 0}}));
    // Years ascend whatever their bytes, with undated files last. 2001 is OLD.ZIP and its two
    // members, 2000 + 5000 + 10; "empty" has the default date and is the third file of 2024.
    EXPECT_EQ(rowsOf(s.by(StatsKey::year)),
              (std::vector<Row>{{"2001", 3, 7010}, {"2019", 1, 3 * mib}, {"2024", 3, 701 * mib}, {"no date", 1, 100}}));
    // Ranges ascend, and those without files are left out, as between 64K and 1M. The lower bound
    // belongs to the range: b.jpeg is exactly 1 MiB and falls into "1M to 16M".
    EXPECT_EQ(rowsOf(s.by(StatsKey::size)), (std::vector<Row>{{"empty", 1, 0},
                                                              {"under 4K", 3, 2110},
                                                              {"4K to 64K", 1, 5000},
                                                              {"1M to 16M", 2, 4 * mib},
                                                              {"256M to 1G", 1, 700 * mib}}));
    // The labels lose the colon. NOTES comes first although it was added second, because
    // insertChild keeps volumes in name order.
    const std::vector<StatsGroup>& volumes = s.by(StatsKey::volume);
    ASSERT_EQ(volumes.size(), 2u);  // in catalog order
    EXPECT_EQ(volumes[0].label, "NOTES");
    EXPECT_EQ(volumes[1].label, "PHOTOS");
    EXPECT_EQ(volumes[1].files, 4);  // its files outside the zip
    EXPECT_EQ(volumes[1].bytes, 704 * mib + 2000);
    EXPECT_EQ(volumes[1].free, 1000);
}

// MIME types from the media details: none without them; with them each
// type, biggest first, and the files without one as "(none)", in every
// scope; a type written by a hostile file stays one quoted field.
TEST_F(CatalogStatsTest, MimeTypesFromTheDetails) {
    EXPECT_TRUE(everything().by(StatsKey::mime).empty());
    // On a miss this records a failure and returns the volume, so callers still get a node and not
    // null.
    auto named = [&](std::string_view name) {
        for (CatalogNode* holder = photos->firstChild; holder; holder = holder->next)
            for (CatalogNode* e = holder->firstChild; e; e = e->next)
                if (e->name == name) return e;
        ADD_FAILURE() << name;
        return photos;
    };
    noteDetailFields(named("a.JPG"), DetailTable::media, {{"mime", "image/jpeg"}, {"width", "4000"}});
    noteDetailFields(named("b.jpeg"), DetailTable::media, {{"mime", "image/jpeg"}});
    noteDetailFields(named("film.mkv"), DetailTable::media, {{"mime", "video/x-matroska"}});
    noteDetailFields(named("DCIM"), DetailTable::media, {{"mime", "inode/directory"}});  // not a file
    // The five without a type are OLD.ZIP, its two members and both files of NOTES: 2000 + 5000 +
    // 10 + 100 + 0 = 7110.
    EXPECT_EQ(rowsOf(everything().by(StatsKey::mime)),
              (std::vector<Row>{{"video/x-matroska", 1, 700 * mib}, {"image/jpeg", 2, 4 * mib}, {"(none)", 5, 7110}}));
    // The scope decides whether there are groups: PHOTOS has types by now, but NOTES alone has
    // none and so gets no "(none)" row either.
    EXPECT_TRUE(volumeStats(notes).by(StatsKey::mime).empty());
    EXPECT_EQ(rowsOf(listStats({named("b.jpeg")}).by(StatsKey::mime)), (std::vector<Row>{{"image/jpeg", 1, mib}}));

    // The comma and the quote try the CSV quoting, the escape byte the terminal output.
    noteDetailFields(named("OLD.ZIP"), DetailTable::media, {{"mime", "application/zip,\"x\x1b[2J"}});
    ExportSink csv;
    writeStats(ExportFormat::csv, everything(), StatsKey::mime, csv);
    // The line break before the opening quote shows that the field starts a row; the inner quote
    // is doubled.
    EXPECT_NE(csv.text.find("\r\n\"application/zip,\"\"x"), std::string::npos) << csv.text;
    ExportSink text;
    text.terminal = true;
    writeStats(ExportFormat::text, everything(), StatsKey::mime, text);
    EXPECT_EQ(text.text.find('\x1b'), std::string::npos);
    // Without a value until parseStatsKey succeeds, so the ASSERT keeps an unset key from being
    // read.
    StatsKey key;
    ASSERT_TRUE(parseStatsKey("mime", &key));
    EXPECT_EQ(key, StatsKey::mime);
    EXPECT_STREQ(statsKeyName(key), "mime");
}

TEST_F(CatalogStatsTest, TheBiggestFilesFirstAndTheScopes) {
    CatalogStats s = everything();
    // Members are listed here too, DCIM is not. The ASSERT guards the index 7 below.
    ASSERT_EQ(s.biggest.size(), 8u);
    EXPECT_EQ(s.biggest[0].entry->name, "film.mkv");
    EXPECT_EQ(s.biggest[1].entry->name, "a.JPG");
    EXPECT_EQ(s.biggest[7].entry->name, "empty");

    CatalogStats one = volumeStats(notes);
    EXPECT_EQ(one.files, 2);
    EXPECT_EQ(one.volumes, 1);
    EXPECT_EQ(one.free, 50);

    // A browser level: the entries it lists, members known as such.
    std::vector<CatalogNode*> level;
    // Collects seven entries from both holders; without DCIM that leaves six files, two of them
    // members.
    for (CatalogNode* holder = photos->firstChild; holder; holder = holder->next)
        for (CatalogNode* e = holder->firstChild; e; e = e->next) level.push_back(e);
    CatalogStats listed = listStats(level);
    EXPECT_EQ(listed.files, 6);
    EXPECT_EQ(listed.members, 2);
    EXPECT_EQ(listed.bytes, 704 * mib + 2000);
    // Volumes in a list are counted but not entered, hence no files.
    CatalogStats volumeList = listStats({photos, notes});
    EXPECT_EQ(volumeList.volumes, 2);
    EXPECT_EQ(volumeList.files, 0);
}

TEST_F(CatalogStatsTest, ScriptsGetTheSameNumbers) {
    CatalogStats s = everything();
    ExportSink csv;
    writeStats(ExportFormat::csv, s, StatsKey::volume, csv);
    // PHOTOS is 704 * 1048576 + 2000 = 738199504, without the zip's members.
    EXPECT_EQ(csv.text, "volume,files,bytes,free\r\nNOTES,2,100,50\r\nPHOTOS,4,738199504,1000\r\n");
    ExportSink json;
    writeStats(ExportFormat::json, s, StatsKey::year, json);
    // rfind with position 0 can match only at the very start, so this tests a prefix.
    EXPECT_EQ(
        json.text.rfind(
            "{\"files\":8,\"bytes\":738199604,\"members\":2,\"member_bytes\":5010,\"directories\":1,\"volumes\":2,"
            "\"free\":1050,\"by\":\"year\",",
            0),
        0u);
    EXPECT_NE(json.text.find("\"groups\":[{\"year\":\"2001\",\"files\":3,\"bytes\":7010},"), std::string::npos);
    // After C++ unescaping the directory reads "\\", which is JSON for the single backslash of the
    // top directory.
    EXPECT_NE(json.text.find("\"biggest\":[{\"volume\":\"PHOTOS\",\"directory\":\"\\\\\",\"archive\":\"\","
                             "\"name\":\"film.mkv\",\"size\":734003200}"),
              std::string::npos);
    ExportSink lines;
    writeStats(ExportFormat::jsonl, s, StatsKey::type, lines);
    // 45 is the length of the first line with its newline, so the rows after it are not compared.
    EXPECT_EQ(lines.text.substr(0, 45), "{\"type\":\"video\",\"files\":1,\"bytes\":734003200}\n");
    ExportSink text;
    writeStats(ExportFormat::text, s, StatsKey::size, text);
    // 4 MiB of about 704 MiB is 0.57 percent, shown as 0.6%.
    EXPECT_NE(text.text.find("\n1M to 16M            2           4194304   0.6%\n"), std::string::npos) << text.text;
}

// A name from a hostile disk stays one field and shows nothing to a terminal.
TEST_F(CatalogStatsTest, LabelsAreQuotedAndControlsNeverReachATerminal) {
    // The extension runs from the dot to the end of the name, so it takes in the comma, the quote
    // and the escape byte. Lower case turns the final J into j.
    addEntry(addHolder(notes, "\\x"), "evil.a,\"b\x1b[2J", 5);
    CatalogStats s = everything();
    ExportSink csv;
    writeStats(ExportFormat::csv, s, StatsKey::extension, csv);
    // CSV keeps the escape byte and only quotes the field; the terminal text below must drop it.
    EXPECT_NE(csv.text.find("\r\n\".a,\"\"b\x1b[2j\",1,5\r\n"), std::string::npos) << csv.text;
    ExportSink shown;
    shown.terminal = true;
    writeStats(ExportFormat::text, s, StatsKey::extension, shown);
    EXPECT_EQ(shown.text.find('\x1b'), std::string::npos);
}

}  // namespace
