// Erasing entries, purging them, and the Delete-volumes screen.
#include "browser/deletion.h"
#include "base/memory.h"
#include "base/settings.h"
#include "browser/list_box.h"
#include "browser_test_support.h"
#include "catalog/catalog_tree.h"
#include "harness.h"
#include "tree_helpers.h"

namespace {

class DeletionTest : public ProgramTest {};

TEST_F(DeletionTest, EraseAfterYesMarksTheEntryAndKeepsItsComment) {
    CatalogNode* dir = addVolume("DISK1");
    CatalogNode* e = addEntry(dir, "LETTER.TXT");
    setComment(e, "keep me");
    press("x", "y");
    eraseEntry(e);
    EXPECT_EQ(e->name, "»DELETED«");
    EXPECT_EQ(e->size, 0);
    EXPECT_EQ(e->date, 0);
    ASSERT_NE(e->comment, nullptr);
    EXPECT_EQ(*e->comment, "keep me");
    EXPECT_TRUE(deletionsPending);
    EXPECT_FALSE(catalogChanged);
    EXPECT_EQ(textAt(23, 1, 38), " Delete LETTER.TXT, confirm ? : (Y/N) ");
    EXPECT_EQ(attrAt(23, 33), 0x3A | 0x80);  // blinking window text on the menu colour
}

TEST_F(DeletionTest, EraseRefusedOrCancelledChangesNothing) {
    CatalogNode* dir = addVolume("DISK1");
    CatalogNode* e = addEntry(dir, "LETTER.TXT");
    // A subdirectory entry and a volume node: no question at all.
    eraseEntry(addSubdirectory(dir, "SUB"));
    eraseEntry(catalogRoot->firstChild);
    EXPECT_EQ(textAt(23, 1, 7), "       ");
    for (const Key& answer : {ch('n'), Esc}) {
        press(answer);
        eraseEntry(e);
        EXPECT_EQ(e->name, "LETTER.TXT");
        EXPECT_EQ(e->size, 100);
        EXPECT_EQ(e->date, 5287);
        EXPECT_FALSE(deletionsPending);
    }
}

TEST_F(DeletionTest, LongNameIsCutSoTheQuestionFitsTheMenuLine) {
    CatalogNode* dir = addVolume("DISK1");
    CatalogNode* e = addEntry(dir, std::string(100, 'n'));
    press("N");
    eraseEntry(e);
    EXPECT_EQ(textAt(23, 62, 19), ", confirm ? : (Y/N)");
}

TEST_F(DeletionTest, PurgeRemovesExactlyTheErasedEntriesAndGivesTheirMemoryBack) {
    CatalogNode* dirA = addVolume("DISK1");
    CatalogNode* dirB = addVolume("DISK2");
    int64_t before = memoryInUse;
    EntryList list;
    for (const char* name : {"A1", "A2", "A3", "A4", "A5"}) list.items.push_back(addEntry(dirA, name));
    for (const char* name : {"B1", "B2"}) list.items.push_back(addEntry(dirB, name));
    for (int i : {1, 3, 5, 6, 7}) {  // the first, middle and last of A, all of B
        CatalogNode* e = list.entry(i);
        setComment(e, "gone");
        markErased(e);
    }
    // A name read from a disk may begin with "»": it is no erase mark.
    renameNode(list.entry(4), "»A4");
    int64_t kept = nodeCharge(list.entry(2)->name) + nodeCharge("»A4");
    deletionsPending = true;
    purgeErased(list);
    EXPECT_EQ(childNames(dirA), (std::vector<std::string>{"A2", "»A4"}));
    EXPECT_EQ(dirB->firstChild, nullptr);
    EXPECT_EQ(memoryInUse, before + kept);
    EXPECT_FALSE(deletionsPending);
    EXPECT_TRUE(catalogChanged);
}

TEST_F(DeletionTest, PurgeKeepsTheOrderOfWhatStays) {
    CatalogNode* dir = addVolume("DISK1");
    EntryList list;
    for (int i = 0; i < 50; ++i) list.items.push_back(addEntry(dir, "F" + std::to_string(100 + i)));
    std::vector<std::string> expected;
    for (int i = 0; i < 50; ++i) {
        if (i % 3 == 0)
            markErased(list.items[size_t(i)]);
        else
            expected.push_back("F" + std::to_string(100 + i));
    }
    purgeErased(list);
    EXPECT_EQ(childNames(dir), expected);
}

class DeleteVolumesTest : public DeletionTest {
protected:
    void SetUp() override {
        DeletionTest::SetUp();
        for (const char* label : {"ALPHA", "BETA", "GAMMA"}) {
            CatalogNode* dir = addVolume(label);
            CatalogNode* e = addEntry(dir, "FILE");
            setComment(e, "a comment");
        }
        catalogChanged = false;
    }
    std::vector<std::string> volumes() const { return childNames(catalogRoot); }
};

TEST_F(DeleteVolumesTest, DeleteWithConfirmationRemovesTheVolumeAndAllUnderIt) {
    int64_t before = memoryInUse;
    CatalogNode* beta = catalogRoot->firstChild->next;
    int64_t betaCost = nodeCharge(beta->name) + nodeCharge("") + commentCharge("BETA:") + nodeCharge("FILE") +
                       commentCharge("a comment");
    press(Down, "d", "Y", "D", Esc);
    deleteVolumes();
    EXPECT_EQ(volumes(), (std::vector<std::string>{"ALPHA:", "GAMMA:"}));
    EXPECT_TRUE(catalogChanged);
    EXPECT_EQ(memoryInUse, before - betaCost);
    EXPECT_EQ(textAt(1, 1, 17), "     Entries: 2  ");
    EXPECT_EQ(textAt(7, 29, 20), "    2. GAMMA:       ");
    EXPECT_EQ(textAt(23, 1, 13), "delete GAMMA:");  // the bar stayed on the second line
}

TEST_F(DeleteVolumesTest, ConfirmationQuestionAndItsAnswers) {
    press("D", "x", "D", Esc);
    deleteVolumes();
    EXPECT_EQ(volumes().size(), 3u);
    EXPECT_FALSE(catalogChanged);
    EXPECT_EQ(textAt(23, 1, 27), "delete ALPHA:Confirm? (Y/N)");
    EXPECT_EQ(attrAt(23, 14), 0x3A | 0x80);
}

TEST_F(DeleteVolumesTest, ScreenShowsTheVolumesInTheirBox) {
    press(Esc);
    deleteVolumes();
    EXPECT_EQ(textAt(1, 1, 17), "     Entries: 3  ");
    EXPECT_EQ(textAt(5, 28, 23), "┌─────────────────────┐");
    EXPECT_EQ(textAt(6, 28, 23), "│    1. ALPHA:        │");
    EXPECT_EQ(textAt(18, 28, 23), "└─────────────────────┘");
    EXPECT_EQ(textAt(23, 1, 16), "   Delete volume");
    EXPECT_EQ(textAt(24, 65, 13), "<ESC> to exit");
}

TEST_F(DeleteVolumesTest, DeletingTheLastVolumeMovesTheBarToTheNewLast) {
    press(End, "D", "y", "D", Esc);
    deleteVolumes();
    EXPECT_EQ(volumes(), (std::vector<std::string>{"ALPHA:", "BETA:"}));
    EXPECT_EQ(textAt(8, 29, 20), "                    ");
    EXPECT_EQ(textAt(23, 1, 12), "delete BETA:");
}

TEST_F(DeleteVolumesTest, EveryVolumeCanGoAndThenDDoesNothing) {
    press("D", "Y", "D", "Y", "D", "Y", "D", Esc);
    deleteVolumes();
    EXPECT_EQ(catalogRoot->firstChild, nullptr);
    EXPECT_EQ(textAt(1, 1, 17), "     Entries: 0  ");
}

TEST(DeleteVolumesEmptyTest, EmptyCatalogShowsAnEmptyBox) {
    resetProgramState();
    press("D", Esc);
    deleteVolumes();
    EXPECT_EQ(textAt(1, 1, 17), "     Entries: 0  ");
    EXPECT_EQ(textAt(6, 28, 23), "│                     │");
    EXPECT_FALSE(catalogChanged);
}

TEST_F(DeleteVolumesTest, TooLittleMemoryForTheList) {
    memoryBudget = memoryInUse + 4 * 3 + 3;
    press(" ");
    deleteVolumes();
    EXPECT_NE(rowText(23).find("TOO LITTLE MEMORY FOR THIS OPERATION"), std::string::npos);
    EXPECT_EQ(volumes().size(), 3u);
}

}  // namespace
