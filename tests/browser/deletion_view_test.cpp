// Erasing from the browser: the mark on the screen, the purge when View
// ends, and what a saved catalog holds before and after.
#include <string>
#include <vector>

#include "base/text.h"
#include "browser/browser.h"
#include "browser/list_box.h"
#include "catalog/catalog_tree.h"
#include "dialogs/catalog_dialogs.h"
#include "harness.h"
#include "screen/grid.h"

namespace {

// The screen each time the program waits for a key.
std::vector<std::vector<std::string>> shots;
void shoot(bool wait) {
    if (wait) {
        std::vector<std::string> rows;
        for (int r = 1; r <= 25; ++r) rows.push_back(rowText(r) + "|" + rowAttrs(r));
        shots.push_back(rows);
    }
}
std::string shotText(size_t shot, int row, int column, int length) {
    return textMid(shots[shot][size_t(row - 1)], column - 1, length);
}
int shotAttr(size_t shot, int row, int column) {
    const std::string& r = shots[shot][size_t(row - 1)];
    size_t attrs = r.rfind('|') + 1;
    return std::stoi(r.substr(attrs + size_t(column - 1) * 2, 2), nullptr, 16);
}

class EraseInViewTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        CatalogNode* volume = newNode("DISK1:");
        volume->attr = attrVolume | attrDirectory;
        insertChild(volume, catalogRoot);
        dir = newNode();
        setComment(dir, "DISK1:");
        insertChild(dir, volume);
        for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
            CatalogNode* e = newNode(name);
            e->attr = attrArchive;
            e->size = 1536;
            e->date = 5287;
            insertChild(e, dir);
        }
        catalogChanged = false;
        watchKeyReads(shoot);
        shots.clear();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const CatalogNode* c = dir->firstChild; c; c = c->next) out.push_back(c->name);
        return out;
    }
    CatalogNode* dir = nullptr;
};

TEST_F(EraseInViewTest, EraseShowsTheMarkMovesTheBarAndLeavingViewPurges) {
    press("e", "Y", Esc);
    viewCatalog();
    // The wait after the answer: line 1 marked, bar on line 2.
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(shotText(2, 3, 2, 20), "    1. »DELETED«    ");
    EXPECT_EQ(shotAttr(2, 3, 2), 0x1A);
    EXPECT_EQ(shotText(2, 4, 2, 20), "    2. B.TXT        ");
    EXPECT_EQ(shotAttr(2, 4, 2), 0x74);

    EXPECT_EQ(textAt(23, 30, 20), "...deleting files...");
    EXPECT_EQ(names(), (std::vector<std::string>{"B.TXT", "C.TXT"}));
    EXPECT_TRUE(catalogChanged);
    EXPECT_FALSE(deletionsPending);

    press("after.cat", Enter);
    saveCatalogDialog(17, 8);
    EXPECT_EQ(readFile("after.cat"),
              "24        0 0 FFTDISK1:\r\n0        0 0 TFT\r\nDISK1:\r\n"
              "32     1536 5287 FTFB.TXT\r\n32     1536 5287 FFFC.TXT\r\n");
}

TEST_F(EraseInViewTest, CatalogSavedDuringViewHoldsTheMarkedEntry) {
    press(Down, "E", "y", "W", "during.cat", Enter, Esc);
    viewCatalog();
    EXPECT_EQ(readFile("during.cat"),
              "24        0 0 FFTDISK1:\r\n0        0 0 TFT\r\nDISK1:\r\n"
              "32     1536 5287 FTFA.TXT\r\n32        0 0 FTF»DELETED«\r\n"
              "32     1536 5287 FFFC.TXT\r\n");
    // The save cleared the changed flag; the purge sets it again.
    EXPECT_TRUE(catalogChanged);
    EXPECT_EQ(names(), (std::vector<std::string>{"A.TXT", "C.TXT"}));
}

TEST_F(EraseInViewTest, EraseInANestedLevelIsPurgedFromTheTopLevelList) {
    press("V", "D", "E", "Y", Esc, Esc, Esc);
    viewCatalog();
    EXPECT_EQ(names(), (std::vector<std::string>{"B.TXT", "C.TXT"}));
}

TEST_F(EraseInViewTest, AnswerNoLeavesTheCatalogUnchanged) {
    press("E", "N", "E", Esc, Esc);
    viewCatalog();
    EXPECT_EQ(names(), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
    EXPECT_FALSE(catalogChanged);
}

TEST_F(EraseInViewTest, ErasingEveryEntryLeavesNoBar) {
    press("E", "Y", "E", "Y", "E", "Y", "E", Esc);
    viewCatalog();
    EXPECT_EQ(dir->firstChild, nullptr);
    // The last E found no current entry: no question was asked.
    EXPECT_EQ(shotText(shots.size() - 1, 23, 1, 8), "  Info  ");
}

}  // namespace
