// The statistics screen on the grid: bars that follow the terminal's width,
// the charts' keys, the scopes PgDn walks through, and the screen underneath
// back as it was.
#include <optional>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/text.h"
#include "browser/stats_screen.h"
#include "browser_test_support.h"
#include "catalog/entry_details.h"
#include "devices/terminal.h"
#include "screen/console.h"
#include "screen/grid.h"

namespace {

std::vector<GridSnapshot> seen;
KeySource scripted = nullptr;
void recordingSource(bool wait) {
    if (wait) seen.push_back(snapshotGrid());
    scripted(wait);
}

class StatsScreenTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        seen.clear();
        sizeWithoutTerminal = TerminalSize{25, 80};
        scripted = keySource;
        keySource = recordingSource;
        CatalogNode* photos = addVolume("PHOTOS", 5000000);
        addEntry(photos, "a.jpg", 3000000);
        addEntry(photos, "b.jpg", 1000000);
        addEntry(photos, "notes.txt", 1000);
        CatalogNode* music = addVolume("MUSIC", 0);
        addEntry(music, "song.mp3", 2000000);
    }
    void TearDown() override {
        sizeWithoutTerminal = TerminalSize{};
        BrowserTest::TearDown();
    }
    static void statsUntilIdle(const EntryList* level) {
        EXPECT_TRUE(runUntilIdle([level] { statsScreen(level); }));
        ASSERT_FALSE(seen.empty());
        restoreGrid(seen.back());
    }
    // Cells in the selection colours from column `from` on: the bar.
    static int barLength(int row, int from) {
        int n = 0;
        while (from + n <= gridCols && attrAt(row, from + n) == selectColors()) ++n;
        return n;
    }
};

TEST_F(StatsScreenTest, TypesAsBarsThatFillTheWidth) {
    press("x");  // no chart: nothing changes
    statsUntilIdle(nullptr);
    EXPECT_EQ(rowText(1), padRight("     Statistics of the whole catalog - By type", 80));
    EXPECT_EQ(rowText(2), padRight(" 4 files, 5.7M (6,001,000 bytes); 0 directories; 2 volumes, 4.8M free", 80));
    EXPECT_EQ(rowText(4).substr(0, 38), " image                2   3.8M  66.7% ");
    EXPECT_EQ(rowText(5).substr(0, 38), " audio                1   1.9M  33.3% ");
    EXPECT_EQ(rowText(6).substr(0, 38), " document             1   1000   0.0% ");
    // The biggest group fills the row to the last column but one; the others
    // in proportion, and a group above nothing gets one cell at least.
    EXPECT_EQ(barLength(4, 39), 41);
    EXPECT_EQ(barLength(5, 39), 21);
    EXPECT_EQ(barLength(6, 39), 1);
    EXPECT_EQ(textAt(24, 68, 13), "<ESC> to exit");

    sizeWithoutTerminal = TerminalSize{40, 200};
    seen.clear();
    press("x");
    statsUntilIdle(nullptr);
    ASSERT_EQ(gridCols, 200);
    EXPECT_EQ(barLength(4, 39), 161);
    EXPECT_EQ(textAt(39, 188, 13), "<ESC> to exit");
}

TEST_F(StatsScreenTest, ChartKeysAndScopes) {
    press("V");
    statsUntilIdle(nullptr);
    EXPECT_EQ(rowText(1), padRight("     Statistics of the whole catalog - The volumes: used and free", 80));
    EXPECT_EQ(rowText(4).substr(0, 38), " MUSIC                1   1.9M      0 ");
    EXPECT_EQ(rowText(5).substr(0, 38), " PHOTOS               3   3.8M   4.8M ");
    // Used as the bar, free as shade after it, against the largest whole.
    EXPECT_EQ(barLength(5, 39), 18);
    EXPECT_EQ(textAt(5, 57, 1), "░");
    EXPECT_EQ(textAt(5, 79, 1), "░");

    seen.clear();
    press(PgDn, PgDn, "E");  // the catalog, then PHOTOS:, then MUSIC:
    statsUntilIdle(nullptr);
    EXPECT_EQ(rowText(1), padRight("     Statistics of volume PHOTOS: - By extension", 80));
    EXPECT_EQ(rowText(2), padRight(" 3 files, 3.8M (4,001,000 bytes); 0 directories; 1 volume, 4.8M free", 80));
    EXPECT_EQ(rowText(4).substr(0, 23), " .jpg                 2");
    EXPECT_EQ(rowText(5).substr(0, 23), " .txt                 1");

    seen.clear();
    press("B");
    statsUntilIdle(nullptr);
    EXPECT_EQ(rowText(4), padRight("       3,000,000  a.jpg   PHOTOS:\\", 80));
}

TEST_F(StatsScreenTest, FromTheBrowserTheLevelComesFirstAndTheScreenComesBack) {
    EntryList level = allEntriesList(countAllEntries());
    level.items.resize(1);  // a level of one song
    level.items[0] = catalogRoot->firstChild->firstChild->firstChild;
    writeAt(5, 5, 0x1E, "under the statistics");
    GridSnapshot before = snapshotGrid();
    press("Y");
    statsUntilIdle(&level);
    EXPECT_EQ(rowText(1), padRight("     Statistics of this level (1 entry) - By year", 80));
    EXPECT_EQ(rowText(2), padRight(" 1 file, 1.9M (2,000,000 bytes); 0 directories; 1 volume, 0 free", 80));
    EXPECT_EQ(rowText(4).substr(0, 30), " 1990                 1   1.9M");
    restoreGrid(before);
    seen.clear();
    press(Esc);
    EXPECT_FALSE(runUntilIdle([&] { statsScreen(&level); }));
    EXPECT_TRUE(snapshotGrid().cells == before.cells);
}

// The MIME chart is there only when the catalog has media details: its key
// then shows on the menu line and M draws it; without them M does nothing.
TEST_F(StatsScreenTest, MimeTypesOnlyWhenTheCatalogHasThem) {
    press("M");
    statsUntilIdle(nullptr);
    EXPECT_EQ(rowText(1), padRight("     Statistics of the whole catalog - By type", 80));
    EXPECT_EQ(rowText(23),
              padRight("  Type  Extension  Year  Size  Volumes  Biggest   PgDn PgUp: what is counted", 80));

    CatalogNode* photos = catalogRoot->firstChild->next;
    ASSERT_EQ(photos->name, "PHOTOS:");
    for (CatalogNode* e = photos->firstChild->firstChild; e; e = e->next)
        if (e->name != "notes.txt") noteDetailFields(e, DetailTable::media, {{"mime", "image/jpeg"}});
    seen.clear();
    press("M");
    statsUntilIdle(nullptr);
    EXPECT_EQ(rowText(1), padRight("     Statistics of the whole catalog - By MIME type", 80));
    EXPECT_EQ(rowText(23), padRight("  Type  Extension  Mime  Year  Size  Volumes  Biggest   PgDn PgUp: counted", 80));
    EXPECT_EQ(rowText(4).substr(0, 38), " image/jpeg           2   3.8M  66.7% ");
    EXPECT_EQ(rowText(5).substr(0, 38), " (none)               2   1.9M  33.3% ");
}

}  // namespace
