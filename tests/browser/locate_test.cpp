// The Locate screen on the grid: the form, the result lines at two widths,
// the keys on a hit, duplicates, the CSV file and a terminal that changes size.
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "base/text.h"
#include "browser/locate.h"
#include "browser_test_support.h"
#include "catalog/entry_details.h"
#include "catalog/media_index.h"
#include "devices/terminal.h"
#include "screen/display.h"

namespace {

// The screen at every wait for a key; a step may change the terminal's size
// instead of typing.
std::vector<GridSnapshot> seen;
KeySource scripted = nullptr;
// A size the terminal takes once the scripted keys have run out.
std::optional<TerminalSize> resizeAtEnd;
void recordingSource(bool wait) {
    if (!wait) return scripted(wait);
    seen.push_back(snapshotGrid());
    if (resizeAtEnd && scriptedKeysLeft() == 0) {
        sizeWithoutTerminal = *resizeAtEnd;
        resizeAtEnd.reset();
        ++terminalResizes;
        return;
    }
    scripted(wait);
}

class LocateTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        seen.clear();
        resizeAtEnd.reset();
        sizeWithoutTerminal = TerminalSize{};
        scripted = keySource;
        keySource = recordingSource;
        CatalogNode* holiday = addVolume("HOLIDAY");
        addEntry(holiday, "IMG_0001.JPG", 2500000, 0x5998);
        addEntry(holiday, "THUMB.JPG", 500000, 0x5998);
        addEntry(holiday, "IMG_0002.JPG", 3100000, 0x5998);
        CatalogNode* phone = addVolume("PHONE");
        addEntry(phone, "IMG_0001.JPG", 2500000, 0x5998);
        addEntry(phone, "sunset_at_the_beach_with_a_very_long_name_indeed_2024.jpg", 1800000, 0x5998);
        CatalogNode* backup = addVolume("BACKUP");
        addEntry(backup, "notes.txt", 1200, 0x5998);
        addEntry(backup, "IMG_0001.JPG", 2500000, 0x5998);
    }
    void TearDown() override {
        sizeWithoutTerminal = TerminalSize{};
        BrowserTest::TearDown();
    }
    // Runs Locate from the main menu until the keys run out, and leaves the
    // grid as it was at that last wait.
    static void locateUntilIdle() {
        EXPECT_TRUE(runsOutOfKeys([] { locateScreen(false); }));
        ASSERT_FALSE(seen.empty());
        restoreGrid(seen.back());
    }
    // The search for *.JPG larger than 1M.
    static void pressJpgSearch() { press("*.jpg", PgDn, "1M", Enter); }
    static int rowWith(const std::string& text) {
        for (int r = 1; r <= gridRows; ++r)
            if (rowText(r).find(text) != std::string::npos) return r;
        return 0;
    }
};

TEST_F(LocateTest, FormFieldsBecomeTheQuery) {
    struct Case {
        LocateFields fields;
        int badField;  // -1: valid
    } cases[] = {
        {{"*.jpg", "1M", "", "", "", "", ""}, -1},
        {{"/^IMG_[0-9]+\\.JPG$", "", "2K", "2020-01-01", "2027-01-01", "trip", "hol*"}, -1},
        {{"", "12Q", "", "", "", "", ""}, 1},
        {{"", "", "", "", "", "", ""}, -1},
        {{"", "", "-", "", "", "", ""}, 2},
        {{"", "", "", "2024-13-01", "", "", ""}, 3},
        {{"", "", "", "", "yesterday", "", ""}, 4},
        {{"/([", "", "", "", "", "", ""}, 0},
    };
    for (const Case& c : cases) {
        CompiledQuery q;
        int bad = -1;
        std::string reason;
        bool ok = queryFromFields(c.fields, &q, &bad, &reason);
        EXPECT_EQ(ok, c.badField < 0) << c.fields.name << c.fields.larger << reason;
        if (!ok) { EXPECT_EQ(bad, c.badField) << reason; }
    }
    CompiledQuery q;
    int bad;
    std::string reason;
    ASSERT_TRUE(queryFromFields({"*.jpg", "1M", "", "", "", "trip", "hol"}, &q, &bad, &reason));
    EXPECT_EQ(q.query.namePattern, "*.JPG");
    EXPECT_TRUE(q.query.hasLargerThan);
    EXPECT_EQ(q.query.largerThan, 1024.0 * 1024);
    EXPECT_EQ(q.query.commentText, "TRIP");
    EXPECT_EQ(q.query.volumePattern, "HOL");
}

TEST_F(LocateTest, ABadFieldIsNamedAndTheFormStaysWithWhatWasTyped) {
    press("*.jpg", PgDn, "12Q", Enter);
    locateUntilIdle();
    EXPECT_EQ(textAt(4, 7, 68), "┌──────────────────────────── Locate ──────────────────────────────┐");
    EXPECT_NE(rowText(12).find("Size more than: digits with K, M, G or T"), std::string::npos) << screenDump();
    EXPECT_EQ(textAt(6, 29, 5), "*.jpg");
    EXPECT_EQ(textAt(7, 29, 3), "12Q");
}

// The date fields take a local date and time as --newer and --older do: an
// entry whose details hold its whole time is held to it, one without to its
// day in the catalog. A value that is neither is named with what it takes.
TEST_F(LocateTest, DateFieldsTakeADateAndTime) {
    auto localTime = [](int hour, int minute) {
        std::tm t{};
        t.tm_year = 2024 - 1900;
        t.tm_mon = 11;
        t.tm_mday = 24;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_isdst = -1;
        return int64_t(std::mktime(&t));
    };
    CatalogNode* holiday = catalogRoot->firstChild;
    while (holiday && holiday->name != "HOLIDAY:") holiday = holiday->next;
    ASSERT_TRUE(holiday);
    for (CatalogNode* e = holiday->firstChild->firstChild; e; e = e->next) {
        EntryFacts facts;
        facts.hasTime = true;
        facts.mtimeSeconds = e->name == "IMG_0001.JPG" ? localTime(9, 0) : localTime(11, 30);
        noteEntryFacts(e, facts);
    }
    press("IMG", PgDn, PgDn, PgDn, "2024-12-24T10:00", Enter);
    locateUntilIdle();
    // HOLIDAY's IMG_0002 at 11:30, and the two copies without details on that day.
    EXPECT_EQ(rowText(1), padRight("     Hits: 3    for IMG, modified after 2024-12-24T10:00", 80)) << screenDump();
    EXPECT_EQ(rowText(5).substr(0, 37), " IMG_0002.JPG   3.0M 2024-12-24 HOLID") << screenDump();
    EXPECT_EQ(rowText(7), std::string(80, ' '));

    struct Case {
        const char *after, *before;
        bool ok;
        int64_t from, to;
    } cases[] = {
        {"2024-12-24", "", true, localTime(0, 0), 0},  // a date alone: from its midnight, as before
        {"2024-12-24T10:00", "2024-12-24 11:45:30", true, localTime(10, 0), localTime(11, 45) + 30},
        {"2024-12-24T24:00", "", false, 0, 0},
        {"", "2024-12-24T1000", false, 0, 0},
    };
    for (const Case& c : cases) {
        CompiledQuery q;
        int bad = -1;
        std::string reason;
        bool ok = queryFromFields({"", "", "", c.after, c.before, "", ""}, &q, &bad, &reason);
        ASSERT_EQ(ok, c.ok) << c.after << c.before;
        if (!ok) {
            EXPECT_EQ(bad, *c.after ? 3 : 4);
            EXPECT_EQ(reason, std::string(*c.after ? "Modified after" : "Modified before") +
                                  ": YYYY-MM-DD or YYYY-MM-DDTHH:MM, as 2024-02-29");
            continue;
        }
        if (*c.after) { EXPECT_EQ(q.query.timeFrom, c.from) << c.after; }
        if (*c.before) { EXPECT_EQ(q.query.timeBefore, c.to) << c.before; }
    }
    // A bad one is named on the message line, in the form's room for it.
    resetLocateState();
    seen.clear();
    press(PgDn, PgDn, PgDn, "2024-12-24T25:00", Enter);
    locateUntilIdle();
    EXPECT_EQ(textAt(12, 10, 62), "Modified after: YYYY-MM-DD or YYYY-MM-DDTHH:MM, as 2024-02-29 ") << screenDump();
}

// Keys that arrive in one read (a terminal sends PgDn PgDn PgDn together)
// all move; Tab, Down and Up move between the fields too.
TEST_F(LocateTest, EveryKeyMovesBetweenFieldsEvenWhenSentTogether) {
    const Key pgDnThrice{{0, scanPgDn, 0, scanPgDn, 0, scanPgDn}};
    struct Case {
        Key keys;
        int row, column;  // where the x typed next lands
    } cases[] = {
        {pgDnThrice, 8, 29}, {ch('\t'), 7, 29}, {Down, 7, 29}, {Up, 10, 29}, {Key{{'\t', '\t', 0, scanUp}}, 7, 29},
    };
    for (const Case& c : cases) {
        resetLocateState();
        seen.clear();
        press(c.keys, "x");
        locateUntilIdle();
        EXPECT_EQ(textAt(c.row, c.column, 2), "x ") << screenDump();
    }
}

// The library's reason must fit the form's message line whole.
TEST_F(LocateTest, ABadRegexShowsTheLibrarysReasonInFull) {
    press("/(unclosed", Enter);
    locateUntilIdle();
    EXPECT_NE(rowText(12).find("Regular expression at offset 9: missing closing parenthesis"), std::string::npos)
        << screenDump();
}

TEST_F(LocateTest, ResultLinesAt80Columns) {
    pressJpgSearch();
    locateUntilIdle();
    ASSERT_EQ(gridCols, 80);
    EXPECT_EQ(rowText(1), padRight("     Hits: 5    for *.jpg, more than 1M", 80));
    EXPECT_EQ(rowText(3), padRight(" Name                                       Size Date       Volume  Path", 80));
    EXPECT_EQ(rowText(4), padRight(" IMG_0001.JPG                               2.4M 2024-12-24 BACKUP  \\", 80));
    EXPECT_EQ(rowText(6), padRight(" IMG_0002.JPG                               3.0M 2024-12-24 HOLIDAY \\", 80));
    EXPECT_EQ(rowText(8), padRight(" sunset_at_the_beach_with_a_very_long_nam   1.7M 2024-12-24 PHONE   \\", 80));
    EXPECT_EQ(attrAt(4, 1), selectColors());
    EXPECT_EQ(attrAt(5, 1), windowColors());
    EXPECT_EQ(textAt(23, 1, 16), "  <ENTER> open  ");
    EXPECT_EQ(textAt(24, 68, 13), "<ESC> to exit");
}

TEST_F(LocateTest, ResultLinesAt132ColumnsShowTheWholeName) {
    sizeWithoutTerminal = {43, 132};
    pressJpgSearch();
    locateUntilIdle();
    ASSERT_EQ(gridCols, 132);
    ASSERT_EQ(gridRows, 43);
    std::string name = "sunset_at_the_beach_with_a_very_long_name_indeed_2024.jpg";
    EXPECT_EQ(rowText(8), padRight(" " + padRight(name, 57) + "   1.7M 2024-12-24 PHONE   \\", 132));
    EXPECT_EQ(textAt(41, 1, 16), "  <ENTER> open  ");
    EXPECT_EQ(textAt(42, 120, 13), "<ESC> to exit");
}

// The longest name must not take the whole width from the paths.
TEST_F(LocateTest, PathsKeepTheirShareOfAWideTerminal) {
    struct Case {
        int width, longestName, longestPath, name, path;
    } cases[] = {
        {200, 150, 120, 104, 69},  // both long: the path keeps two fifths
        {200, 150, 3, 150, 23},    // short paths: the name is whole
        {200, 30, 150, 30, 143},   // short names: the path takes the rest
        {80, 150, 120, 32, 21},
    };
    for (const Case& c : cases) {
        LocateResult r;
        r.longestName = c.longestName;
        r.longestPath = c.longestPath;
        LocateColumns columns = locateColumns(c.width, r);
        EXPECT_EQ(columns.name, c.name) << c.width << " " << c.longestName;
        EXPECT_EQ(columns.path, c.path) << c.width << " " << c.longestName;
    }
}

// Enough hits that they are measured in pieces on threads: the columns fit
// the longest name, volume and path wherever in the list each one is.
TEST_F(LocateTest, TheColumnsFitTheLongestOfManyHits) {
    std::vector<CatalogHit> hits;
    CatalogNode* many = addVolume("MANY");
    for (int d = 0; d < 700; ++d) {
        CatalogNode* dir = addDirectory(many, "MANY:\\D" + std::to_string(d));
        for (int f = 0; f < 100; ++f) hits.push_back({addEntry(dir, "F" + std::to_string(f)), false});
    }
    renameNode(hits[1000].entry, std::string(30, 'N'));
    CatalogNode* deep = addDirectory(many, "MANY:\\" + std::string(25, 'P'));
    hits.insert(hits.begin() + 40000, {addEntry(deep, "F"), false});
    hits.push_back({addEntry(addVolume("LONGVOLUME12"), "F"), false});
    LocateResult result;
    ASSERT_TRUE(takeHits(result, hits));
    EXPECT_EQ(result.longestName, 30);
    EXPECT_EQ(result.longestPath, 26);
    EXPECT_EQ(result.longestVolume, 12);
}

TEST_F(LocateTest, TheLastSearchIsKeptForTheNextLocate) {
    press("thumb", Enter, Esc);
    EXPECT_FALSE(runsOutOfKeys([] { locateScreen(false); }));
    press(Enter);
    locateUntilIdle();
    EXPECT_EQ(rowText(1), padRight("     Hits: 1    for thumb", 80));
    EXPECT_EQ(textAt(4, 2, 9), "THUMB.JPG");
}

TEST_F(LocateTest, EnterOpensTheHitsDirectoryWithTheBarOnItAndEscComesBack) {
    pressJpgSearch();
    press(Down, Down, Enter);  // HOLIDAY's IMG_0002.JPG, second in its directory
    locateUntilIdle();
    ASSERT_EQ(gridCols, 80);
    EXPECT_EQ(listLine(1, 2), "    2. IMG_0002.JPG ");
    EXPECT_EQ(attrAt(4, 2), selectColors());
    EXPECT_EQ(rowText(1).substr(0, 16), "     Entries: 3 ");

    seen.clear();
    resetLocateState();
    pressJpgSearch();
    press(Down, Down, Enter, Esc);
    locateUntilIdle();
    EXPECT_EQ(rowText(1).substr(0, 16), "     Hits: 5    ");
    EXPECT_EQ(textAt(6, 2, 12), "IMG_0002.JPG");
    EXPECT_EQ(attrAt(6, 2), selectColors());
}

// On 25 rows the list takes rows 4 to 22; the bar never goes under the menu
// lines: one step past row 22 scrolls, and Enter opens the hit it shows.
TEST_F(LocateTest, TheListEndsAboveTheMenuAndDownPastItScrolls) {
    CatalogNode* many = addVolume("MANY");
    for (int i = 1; i <= 25; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "H%02d.TXT", i);
        addEntry(many, name);
    }
    auto pressDown = [](int times) {
        for (int k = 0; k < times; ++k) press(Down);
    };
    press("h*", Enter);
    pressDown(18);
    locateUntilIdle();
    ASSERT_EQ(gridRows, 25);
    EXPECT_EQ(textAt(4, 2, 7), "H01.TXT");
    EXPECT_EQ(textAt(22, 2, 7), "H19.TXT");
    EXPECT_EQ(attrAt(22, 2), selectColors());
    EXPECT_EQ(textAt(23, 1, 16), "  <ENTER> open  ");

    seen.clear();
    resetLocateState();
    press("h*", Enter);
    pressDown(19);
    locateUntilIdle();
    EXPECT_EQ(textAt(4, 2, 7), "H02.TXT");
    EXPECT_EQ(textAt(22, 2, 7), "H20.TXT");
    EXPECT_EQ(attrAt(22, 2), selectColors());
    EXPECT_EQ(attrAt(21, 2), windowColors());

    // End puts the last hit on row 22; Enter opens the one under the bar.
    seen.clear();
    resetLocateState();
    press("h*", Enter, End, Up, Enter);
    locateUntilIdle();
    EXPECT_EQ(rowText(1).substr(0, 17), "     Entries: 25 ");
    EXPECT_EQ(listLine(1, 24), "   24. H24.TXT      ");
    EXPECT_EQ(attrAt(2 + 1 + 23 % 12, 2), selectColors());
}

TEST_F(LocateTest, SortRanksTheResultAsTheBrowserDoes) {
    pressJpgSearch();
    press("s", "s", "d");  // size, descending; equal hits keep their order
    locateUntilIdle();
    std::vector<std::string> rows;
    for (int r = 4; r <= 8; ++r) rows.push_back(textAt(r, 2, 12) + "/" + textMid(rowText(r), 60, 7));
    EXPECT_EQ(rows, (std::vector<std::string>{"IMG_0002.JPG/HOLIDAY", "IMG_0001.JPG/BACKUP ", "IMG_0001.JPG/HOLIDAY",
                                              "IMG_0001.JPG/PHONE  ", "sunset_at_th/PHONE  "}));
    seen.clear();
    resetLocateState();
    pressJpgSearch();
    press("s", "v", "d");  // volume, descending
    locateUntilIdle();
    EXPECT_EQ(textMid(rowText(4), 60, 7), "PHONE  ");
    EXPECT_EQ(textMid(rowText(8), 60, 7), "BACKUP ");
}

TEST_F(LocateTest, DuplicatesReplaceTheResultBiggestGroupFirst) {
    addEntry(addVolume("SPARE"), "THUMB.JPG", 500000, 0x5998);
    pressJpgSearch();
    press("d", "n");
    locateUntilIdle();
    EXPECT_EQ(rowText(1), padRight("     Duplicates: 5 entries in 2 groups", 80));
    for (int r = 4; r <= 6; ++r) EXPECT_EQ(textAt(r, 2, 12), "IMG_0001.JPG") << screenDump();
    EXPECT_EQ(textAt(7, 2, 9), "THUMB.JPG");
    EXPECT_EQ(textAt(8, 2, 9), "THUMB.JPG");
    EXPECT_EQ(attrAt(5, 1), windowColors());
    EXPECT_EQ(attrAt(7, 1), screenColors());  // the second group
}

// D then C groups by checksum: copies under other names on other volumes,
// identical groups first, then those sharing only a sample, marked.
TEST_F(LocateTest, DuplicatesByContentFindCopiesUnderOtherNamesIdenticalFirst) {
    pressJpgSearch();
    press("d", "c");
    locateUntilIdle();
    EXPECT_NE(rowText(23).find("NO CHECKSUMS IN THE CATALOG"), std::string::npos) << screenDump();

    auto file = [](const char* volumeName, const char* name) {
        for (CatalogNode* e = findChild(volumeName, catalogRoot)->firstChild->firstChild; e; e = e->next)
            if (e->name == name) return e;
        return static_cast<CatalogNode*>(nullptr);
    };
    addEntry(findChild("PHONE:", catalogRoot)->firstChild, "trip.jpg", 3100000, 0x5998);
    addEntry(findChild("BACKUP:", catalogRoot)->firstChild, "small.bin", 500000, 0x5998);
    const std::string a(32, 'a'), b(32, 'b');
    noteDetailFields(file("HOLIDAY:", "IMG_0002.JPG"), DetailTable::checksums, {{"xxh3-128", a}});
    noteDetailFields(file("PHONE:", "trip.jpg"), DetailTable::checksums, {{"xxh3-128", a}});
    noteDetailFields(file("HOLIDAY:", "THUMB.JPG"), DetailTable::checksums, {{"xxh3-128-sample", b}});
    noteDetailFields(file("BACKUP:", "small.bin"), DetailTable::checksums, {{"xxh3-128-sample", b}});
    noteDetailFields(file("BACKUP:", "notes.txt"), DetailTable::checksums, {{"xxh3-128", b}});
    seen.clear();
    resetLocateState();
    pressJpgSearch();
    press("d", "c");
    locateUntilIdle();
    EXPECT_EQ(rowText(1),
              padRight("     Duplicates: 4 entries in 2 groups of the same content, 1 only probable (≈)", 80));
    EXPECT_EQ(textAt(4, 1, 13), " IMG_0002.JPG") << screenDump();
    EXPECT_EQ(textAt(5, 1, 9), " trip.jpg");
    EXPECT_EQ(textAt(6, 1, 10), "≈small.bin");
    EXPECT_EQ(textAt(7, 1, 10), "≈THUMB.JPG");
    EXPECT_EQ(attrAt(6, 1), screenColors());  // the marks keep their group's colours
    EXPECT_EQ(textAt(8, 1, 80), std::string(80, ' '));
}

// Sorting drops the group colours, not the count of the groups.
TEST_F(LocateTest, SortedDuplicatesStillCountTheirGroups) {
    addEntry(addVolume("SPARE"), "THUMB.JPG", 500000, 0x5998);
    pressJpgSearch();
    press("d", "n", "s", "v", "a");
    locateUntilIdle();
    EXPECT_EQ(rowText(1), padRight("     Duplicates: 5 entries in 2 groups", 80));
    EXPECT_NE(rowText(4).find(" BACKUP "), std::string::npos) << screenDump();  // sorted by volume
}

TEST_F(LocateTest, TheCsvFileIsTheExportOfTheHits) {
    pressJpgSearch();
    press("x", AltC, "hits.csv", Enter);
    locateUntilIdle();
    EXPECT_NE(rowText(23).find("5 ENTRIES WRITTEN TO hits.csv"), std::string::npos) << screenDump();
    std::string command =
        "python3 -c \"import csv,sys; rows=list(csv.reader(open(sys.argv[1], newline=''))); "
        "print(len(rows), rows[0][4], rows[1][1], rows[1][4], rows[1][5], rows[5][4])\" " +
        path("hits.csv");
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[512] = {};
    (void)!fgets(line, sizeof line, out);
    pclose(out);
    EXPECT_EQ(std::string(line),
              "6 name BACKUP IMG_0001.JPG 2500000 sunset_at_the_beach_with_a_very_long_name_indeed_2024.jpg\n");
}

// X never writes over the catalog it lists or the settings file, by any name.
TEST_F(LocateTest, TheCsvFileIsNeverTheCatalogOrTheSettingsFile) {
    const std::string catalogText = "the catalog\n", settingsText = "the settings\n";
    writeFile("MY.CAT", catalogText);
    writeFile("NELOX.DEF", settingsText);
    catalogFileName = "MY.CAT";
    settings.defaultsFile = "NELOX.DEF";
    for (const std::string& name : std::vector<std::string>{"MY.CAT", "./MY.CAT", path("NELOX.DEF")}) {
        locateFields = LocateFields{};
        pressJpgSearch();
        press("x", AltC, name, Enter);
        locateUntilIdle();
        EXPECT_NE(rowText(23).find("NOT WRITTEN"), std::string::npos) << name << "\n" << screenDump();
    }
    EXPECT_EQ(readFile("MY.CAT"), catalogText);
    EXPECT_EQ(readFile("NELOX.DEF"), settingsText);
}

TEST_F(LocateTest, AResizeRedrawsTheResultAtTheNewSize) {
    pressJpgSearch();
    press(Down);
    resizeAtEnd = TerminalSize{43, 132};  // while the result waits
    locateUntilIdle();
    ASSERT_EQ(gridCols, 132);
    EXPECT_EQ(rowText(5).substr(0, 65), " IMG_0001.JPG" + std::string(48, ' ') + "2.4M");
    EXPECT_EQ(attrAt(5, 2), selectColors());
    EXPECT_EQ(textAt(42, 120, 13), "<ESC> to exit");
}

TEST_F(LocateTest, LeavingPutsTheScreenUnderneathBackAtItsSize) {
    writeAt(5, 5, 0x1E, "under Locate");
    GridSnapshot before = snapshotGrid();
    sizeWithoutTerminal = {43, 132};
    pressJpgSearch();
    press(Esc);
    locateScreen(false);
    EXPECT_EQ(gridCols, 80);
    EXPECT_TRUE(snapshotGrid().cells == before.cells);
}

// Names the expression gave up on are not silently missing from the count.
TEST_F(LocateTest, ARegexThatBacktracksTooMuchSaysHowManyNamesItLeftOut) {
    CatalogNode* root = addVolume("LETTERS");
    addEntry(root, std::string(40, 'a') + "!", 1, 0x5998);
    addEntry(root, "aaaa", 1, 0x5998);
    press("/^(a+)+$", Enter, " ");
    locateUntilIdle();
    EXPECT_NE(rowText(1).find("Hits: 1"), std::string::npos) << screenDump();
    restoreGrid(seen[seen.size() - 2]);
    EXPECT_NE(rowText(23).find("1 NAMES LEFT OUT: TOO MUCH BACKTRACKING"), std::string::npos) << screenDump();
}

TEST_F(LocateTest, TooLittleMemoryForTheListGivesTheUsualMessage) {
    memoryBudget = memoryInUse + 20;
    pressJpgSearch();
    locateUntilIdle();
    EXPECT_NE(rowText(23).find("TOO LITTLE MEMORY FOR THIS OPERATION"), std::string::npos) << screenDump();
}

}  // namespace

namespace {

TEST_F(LocateTest, InfoShowsTheHitAndCommentsAreEditedHitAfterHit) {
    pressJpgSearch();
    press("i");
    locateUntilIdle();
    EXPECT_EQ(textAt(4, 31, 17), "│ Volume: BACKUP ");
    EXPECT_EQ(textAt(3, 34, 13), " IMG_0001.JPG");

    seen.clear();
    resetLocateState();
    pressJpgSearch();
    press("i", "x", "c", "first", PgDn, "second", Enter, Esc);
    locateScreen(false);
    std::vector<std::string> comments;
    for (const CatalogHit& hit : findEntries(CompiledQuery{}))
        if (hit.entry->comment)
            comments.push_back(hit.entry->name + "@" + std::string(placeOf(hit).volume) + "=" + *hit.entry->comment);
    EXPECT_EQ(comments, (std::vector<std::string>{"IMG_0001.JPG@BACKUP=first", "IMG_0001.JPG@HOLIDAY=second"}));
    EXPECT_TRUE(catalogChanged);
}

// From the main menu no View runs to remove erased entries later: they leave
// the tree when the level closes, and the result lets go of them first.
// An entry erased in a level opened below the hit's own is removed as well,
// as View removes every entry erased under it.
TEST_F(LocateTest, AnEntryErasedInADeeperLevelLeavesTheCatalogToo) {
    CatalogNode* root = addVolume("WORK");
    addSubdirectory(root, "SUB");
    addEntry(addDirectory(root, "WORK:\\SUB"), "INNER.DAT", 5);
    press("SUB", Enter, Enter, "d", "e", "y", Esc, Esc, Esc);
    locateScreen(false);
    CompiledQuery compiled;
    std::string error;
    ASSERT_TRUE(compileQuery(CatalogQuery{}, &compiled, &error));
    for (const CatalogHit& hit : findEntries(compiled)) EXPECT_FALSE(isErased(hit.entry)) << hit.entry->name;
    EXPECT_FALSE(deletionsPending);
}

TEST_F(LocateTest, AnEntryErasedInTheOpenedLevelLeavesTheResultAndTheCatalog) {
    pressJpgSearch();
    press(Enter, "e", "y", Esc);
    locateUntilIdle();
    EXPECT_EQ(rowText(1).substr(0, 16), "     Hits: 4    ");
    EXPECT_EQ(textMid(rowText(4), 60, 7), "HOLIDAY");
    CompiledQuery all;
    std::string error;
    ASSERT_TRUE(compileQuery(CatalogQuery{}, &all, &error));
    EXPECT_EQ(findEntries(all).size(), 6u);
    EXPECT_FALSE(deletionsPending);
}

const Key F2{{0, scanF2}};

// F2 turns the form to its media details page and back; PgUp and PgDn go
// round the fields of the page they are on, and the first page tells what
// the media page holds.
TEST_F(LocateTest, F2TurnsToTheMediaPageAndItsFieldsGoRoundOnIt) {
    press(F2, "image", PgUp, "x");
    locateUntilIdle();
    EXPECT_EQ(textAt(4, 7, 68), "┌────────────────────── Locate: media details ─────────────────────┐");
    EXPECT_EQ(textAt(6, 7, 30), "│  Type             : image   ");
    EXPECT_EQ(textAt(9, 29, 2), "x ") << screenDump();  // PgUp from Type: the last field of the page
    EXPECT_EQ(textAt(24, 1, 29), "  F1 help   F2 media details ") << screenDump();
    resetLocateState();
    seen.clear();
    press(F2, "audio", PgDn, "2019-07-01", F2, "x");
    locateUntilIdle();
    EXPECT_EQ(textAt(4, 7, 68), "┌──────────────────────────── Locate ──────────────────────────────┐");
    EXPECT_EQ(textAt(6, 29, 2), "x ") << screenDump();
    EXPECT_EQ(textAt(11, 7, 68), "│  Media (F2): audio, taken after 2019-07-01                       │");
    EXPECT_EQ(attrAt(11, 12), windowColors());
    // Empty media fields leave the first page as it always was.
    resetLocateState();
    seen.clear();
    press("x");
    locateUntilIdle();
    EXPECT_EQ(textAt(11, 7, 68), "│                                                                  │");
}

TEST_F(LocateTest, MediaFieldsBecomeTheQueryAndABadOneIsNamed) {
    struct Case {
        const char *type, *after, *before, *detail;
        int badField;  // -1: valid
    } cases[] = {
        {"image", "2019-07-01", "2019-08-01T12:00", "Canon", -1},
        {"image/*", "", "", "artist=Band*", -1},
        {"photos", "", "", "", 7},
        {"", "2019-13-01", "", "", 8},
        {"", "", "July", "", 9},
    };
    for (const Case& c : cases) {
        LocateFields f;
        f.type = c.type;
        f.takenAfter = c.after;
        f.takenBefore = c.before;
        f.detail = c.detail;
        CompiledQuery q;
        int bad = -1;
        std::string reason;
        bool ok = queryFromFields(f, &q, &bad, &reason);
        EXPECT_EQ(ok, c.badField < 0) << c.type << c.after << c.before << reason;
        if (!ok) { EXPECT_EQ(bad, c.badField) << reason; }
    }
    LocateFields f;
    f.type = "image";
    f.takenAfter = "2019-07-01";
    f.detail = "artist=Band*";
    CompiledQuery q;
    int bad;
    std::string reason;
    ASSERT_TRUE(queryFromFields(f, &q, &bad, &reason));
    EXPECT_EQ(q.query.media.type, "IMAGE");
    EXPECT_EQ(q.query.media.takenAfter, "2019-07-01");
    EXPECT_EQ(q.query.media.key, "artist");
    EXPECT_EQ(q.query.media.pattern, "BAND*");
    // A bad media field opens its page with the cursor in it.
    resetLocateState();
    seen.clear();
    press(F2, PgDn, "2019-13-01", F2, Enter, "x");
    locateUntilIdle();
    EXPECT_EQ(textAt(4, 7, 68), "┌────────────────────── Locate: media details ─────────────────────┐");
    EXPECT_NE(rowText(12).find("Taken after: YYYY-MM-DD"), std::string::npos) << screenDump();
    EXPECT_EQ(textAt(7, 29, 11), "x2019-13-01") << screenDump();
}

// The media fields combine with the first page's: photos of one volume taken
// in a week of July.
TEST_F(LocateTest, AMediaSearchCombinesWithTheOtherFields) {
    struct Photo {
        const char* volume;
        const char* name;
        const char* mime;
        const char* taken;
    } photos[] = {
        {"HOLIDAY", "IMG_0001.JPG", "image/jpeg", "2019-07-14T10:00:00"},
        {"HOLIDAY", "IMG_0002.JPG", "image/jpeg", "2019-07-30T10:00:00"},
        {"HOLIDAY", "THUMB.JPG", "audio/mpeg", "2019-07-14T10:00:00"},
        {"PHONE", "IMG_0001.JPG", "image/jpeg", "2019-07-15T10:00:00"},
    };
    for (const Photo& p : photos)
        for (CatalogNode* v = catalogRoot->firstChild; v; v = v->next)
            if (std::string_view(v->name) == std::string(p.volume) + ":")
                for (CatalogNode* e = v->firstChild->firstChild; e; e = e->next)
                    if (std::string_view(e->name) == p.name) {
                        MediaDetails d;
                        d.mime = p.mime;
                        d.set(media_key::taken, p.taken);
                        noteMediaDetails(e, d);
                    }
    press(PgDn, PgDn, PgDn, PgDn, PgDn, PgDn, "hol", F2, "image", PgDn, "2019-07-10", PgDn, "2019-07-20", Enter);
    locateUntilIdle();
    // The line is cut at the terminal's edge.
    EXPECT_EQ(rowText(1),
              std::string("     Hits: 1    for volume hol, type image, taken after 2019-07-10, taken before 2019-07-20")
                  .substr(0, 80));
    EXPECT_EQ(rowText(4).substr(0, 13), " IMG_0001.JPG") << screenDump();
    EXPECT_NE(rowText(4).find("HOLIDAY"), std::string::npos) << screenDump();
}

}  // namespace
