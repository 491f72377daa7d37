// Erased entries that come from a catalog file, written in UTF-8 or in
// code page 437 (bytes AFh and AEh).
#include "browser_test_support.h"

#include "base/settings.h"
#include "catalog/catalog_file.h"

namespace {

class ErasedNamesFromFileTest : public BrowserTest {
protected:
    void load(const std::string& bytes) {
        writeFile("ERASED.CAT", bytes);
        ASSERT_TRUE(openCatalogInput(path("ERASED.CAT")));
        ASSERT_TRUE(readSubtree(catalogRoot).ok());
        closeCatalogInput();
    }
    int barRow() const {
        for (int row = 3; row <= 14; ++row)
            if (attrAt(row, 2) == selectColors()) return row;
        return 0;
    }
};

const std::string catalogWithErasedNames =
    "24        0 0 FFTWORK:\r\n"
    "0        0 0 TFT\r\n"
    "WORK:\r\n"
    "32      100 5287 FTFA.TXT\r\n"
    "32        0 0 FTF\xAF"
    "DELETED\xAE\r\n"
    "32      200 5287 FTFB.TXT\r\n"
    "32        0 0 FTF\xC2\xBB"
    "DELETED\xC2\xAB\r\n"
    "32        9 5287 FFF\xC2\xBB"
    "notes\r\n";  // a Linux name, no erase mark

TEST_F(ErasedNamesFromFileTest, BothSpellingsLoadAsErasedAndTheBarSkipsThem) {
    load(catalogWithErasedNames);
    EntryList list = allEntriesList(countAllEntries());
    ASSERT_EQ(list.count(), 5);
    EXPECT_EQ(list.entry(2)->name, "»DELETED«");
    EXPECT_EQ(list.entry(4)->name, "»DELETED«");
    EXPECT_TRUE(isErased(list.entry(2)));
    EXPECT_TRUE(isErased(list.entry(4)));
    EXPECT_FALSE(isErased(list.entry(5)));
    list = {};

    EXPECT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(barRow(), 3);  // entry 1
    EXPECT_EQ(textAt(4, 2, 20), "    2. »DELETED«    ");

    resetBrowserState();
    press(Down);
    EXPECT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(barRow(), 5);  // over the erased entry 2 to entry 3

    resetBrowserState();
    press(Down, Down);
    EXPECT_TRUE(runUntilIdle(viewCatalog));
    EXPECT_EQ(barRow(), 7);  // over the erased entry 4 to »notes
}

}  // namespace
