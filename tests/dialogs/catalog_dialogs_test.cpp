#include <sys/stat.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>

#include "../catalog/catalog_test_support.h"
#include "base/memory.h"
#include "base/settings.h"
#include "base/text.h"
#include "dialogs/catalog_dialogs.h"
#include "platform/file_io.h"
#include "screen/console.h"
#include "screen/grid.h"
#include "screen/keyboard.h"

namespace {

using Screen = std::array<Cell, screenCells>;

// The screen as it was each time the program waited for a key.
std::vector<Screen> seen;

std::string textOf(const Screen& screen, int row, int column, int length) {
    std::string out;
    for (int i = 0; i < length; ++i) appendUtf8(out, screen[(row - 1) * screenCols + column - 1 + i].ch);
    return out;
}

int attrOf(const Screen& screen, int row, int column) { return screen[(row - 1) * screenCols + column - 1].attr; }

const std::string blankBoxRow = "│" + std::string(44, ' ') + "│";
const std::string boxBottom = "└────────────────────────────────────────────┘";

std::vector<std::string> nameBox(const std::string& top, const std::string& prompt, const std::string& name) {
    return {top,
            blankBoxRow,
            prompt + padRight(name, 12) + ") │",
            "│ -->                                        │",
            blankBoxRow,
            blankBoxRow,
            boxBottom};
}

const std::vector<std::string> questionBox = {"┌────────────────────────────────────────────┐",
                                              blankBoxRow,
                                              "│ Changes have been made to the current      │",
                                              "│ catalog-- do you wish to save it to disk   │",
                                              "│ before continuing? (Y/N)                   │",
                                              blankBoxRow,
                                              boxBottom};

class CatalogDialogTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        seen.clear();
        watchKeyReads([](bool wait) {
            if (wait) std::copy(screenGrid, screenGrid + screenCells, seen.emplace_back().begin());
        });
    }
    void TearDown() override {
        EXPECT_EQ(scriptedKeysLeft(), 0) << "keys the dialog never read";
        ProgramTest::TearDown();
    }
    // A loaded, changed catalog (the worked example with a new comment).
    void changedCatalog() {
        writeFile("work.cat", workedExample);
        ASSERT_TRUE(loadCatalogFrom(path("work.cat")));
        setComment(catalogRoot->firstChild, "new");
        catalogChanged = true;
    }
    void expectBox(const Screen& screen, int c, int r, const std::vector<std::string>& rows) {
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(textOf(screen, r + i, c, 46), rows[size_t(i)]) << "row " << r + i;
            EXPECT_EQ(attrOf(screen, r + i, c), 0x1A);
            EXPECT_EQ(attrOf(screen, r + i, c + 45), 0x1A);
        }
    }
    // The dialog's area is cleared in the screen background when it ends.
    void expectCleared(int c, int r) {
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(textAt(r + i, c, 46), std::string(46, ' '));
            EXPECT_EQ(attrAt(r + i, c) & 0x70, 0);
        }
    }
    bool exists(std::string_view name) const { return std::filesystem::exists(path(name)); }
};

TEST_F(CatalogDialogTest, NewCatalogSaysOneMomentWhileTheTreeGoes) {
    catalogFileName = "LOADED.CAT";
    newCatalogShown();
    EXPECT_EQ(textAt(23, 30, 23), "...one moment please...");
    EXPECT_EQ(catalogFileName, settings.defaultCatalog);
}

TEST_F(CatalogDialogTest, SaveWritesUnderTheNameAsTyped) {
    changedCatalog();
    press("my.cat", Enter);
    saveCatalogDialog(17, 8);
    ASSERT_FALSE(seen.empty());
    expectBox(
        seen[0], 17, 8,
        nameBox("┌────────── Write Catalog to disk ───────────┐", "│ Enter catalog name (default= ", "CATALOG.CAT"));
    EXPECT_EQ(textOf(seen[0], 24, 33, 13), "<ESC> to exit");
    EXPECT_EQ(textOf(seen[0], 2, 60, 10), "Mem Free: ");
    EXPECT_EQ(textOf(seen.back(), 11, 23, 6), "my.cat");
    EXPECT_TRUE(exists("my.cat"));
    EXPECT_FALSE(exists("MY.CAT"));
    EXPECT_EQ(catalogFileName, "my.cat");
    EXPECT_FALSE(catalogChanged);
    ASSERT_TRUE(loadCatalogFrom(path("my.cat")));
    EXPECT_EQ(*catalogRoot->firstChild->comment, "new");
    expectCleared(17, 8);
}

TEST_F(CatalogDialogTest, SaveWithoutANameUsesTheOfferedOne) {
    changedCatalog();
    catalogFileName = "a-long-catalog-name.cat";
    press(Enter);
    saveCatalogDialog(32, 15);
    EXPECT_EQ(textOf(seen[0], 17, 32, 46), "│ Enter catalog name (default= a-long-catal) │");
    EXPECT_TRUE(exists("a-long-catalog-name.cat"));
    EXPECT_FALSE(catalogChanged);
    expectCleared(32, 15);
}

TEST_F(CatalogDialogTest, SaveThatFailsOrIsCancelledKeepsTheCatalogChanged) {
    changedCatalog();
    writeFile("CATALOG.CAT", "old\r\n");
    press(Esc);
    saveCatalogDialog(17, 8);
    EXPECT_TRUE(catalogChanged);
    EXPECT_EQ(catalogFileName, "CATALOG.CAT");
    EXPECT_EQ(textAt(23, 1, 80), std::string(80, ' '));  // Esc: no message
    press("missing/x.cat", Enter, " ");
    saveCatalogDialog(17, 8);
    EXPECT_TRUE(catalogChanged);
    EXPECT_EQ(catalogFileName, "CATALOG.CAT");
    EXPECT_EQ(readFile("CATALOG.CAT"), "old\r\n");
    expectCleared(17, 8);
}

// A save that fails says so with the reason, and the name offered next (and
// used by the exit's save) is the one offered before.
TEST_F(CatalogDialogTest, FailedSavesSayWhyAndOfferTheNameThatWorked) {
    writeFile("afile", "x");
    std::filesystem::create_directory(path("adir"));
    std::filesystem::create_directory(path("gone"));
    writeFile("gone/C.CAT", workedExample);
    struct Case {
        std::string offered, typed, reason;
    } cases[] = {
        {"gone/C.CAT", "", "No such file or directory"},  // its directory deleted since the load
        {"CATALOG.CAT", "/nonexistent/dir/X.CAT", "No such file or directory"},
        {"CATALOG.CAT", "afile/X.CAT", "Not a directory"},
        {"CATALOG.CAT", "/proc/X.CAT", ""},
        {"CATALOG.CAT", "/proc", ""},
        {"CATALOG.CAT", "adir", "Is a directory"},
    };
    std::filesystem::remove_all(path("gone"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed + " offered " + c.offered);
        changedCatalog();
        catalogFileName = c.offered;
        press(c.typed, Enter, " ");
        saveCatalogDialog(17, 8);
        std::string message = textOf(seen.back(), 23, 1, 80);
        EXPECT_NE(message.find("CATALOG NOT SAVED: " + c.reason), std::string::npos) << message;
        EXPECT_TRUE(catalogChanged);
        EXPECT_EQ(catalogFileName, c.offered);
        EXPECT_EQ(getKey(), ' ');
    }
    EXPECT_TRUE(std::filesystem::is_directory(path("adir")));
    // The exit's save takes the name that last worked.
    press("Y", Enter);
    EXPECT_TRUE(askSaveChanges(17, 8));
    EXPECT_EQ(readFile("CATALOG.CAT").substr(0, 22), "24   123904 0 TFTWORK:");
}

TEST_F(CatalogDialogTest, UnchangedCatalogAsksNothing) {
    EXPECT_TRUE(askSaveChanges(17, 8));
    EXPECT_TRUE(seen.empty());
    expectCleared(17, 8);
}

TEST_F(CatalogDialogTest, SaveQuestionAnswers) {
    struct Case {
        std::vector<Key> keys;
        bool goAhead;
        bool saved;
    } cases[] = {
        {{Esc}, false, false},
        {{ch('x'), Enter, ch('n')}, true, false},
        {{ch('Y'), Esc}, false, false},  // back, with the changes kept
        {{ch('y'), Enter}, true, true},
        {{ch('Y'), ch('m'), ch('/'), ch('x'), Enter, ch(' ')}, false, false},  // no directory m: the save fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.size());
        changedCatalog();
        std::filesystem::remove(path("CATALOG.CAT"));
        seen.clear();
        for (const Key& k : c.keys) press(k);
        EXPECT_EQ(askSaveChanges(17, 8), c.goAhead);
        EXPECT_EQ(exists("CATALOG.CAT"), c.saved);
        EXPECT_EQ(catalogChanged, !c.saved);
        ASSERT_FALSE(seen.empty());
        expectBox(seen[0], 17, 8, questionBox);
        EXPECT_EQ(textOf(seen[0], 24, 34, 14), "<ESC> to abort");
        EXPECT_EQ(attrOf(seen[0], 12, 37), 0x1A);
        for (int col = 38; col < 43; ++col) EXPECT_EQ(attrOf(seen[0], 12, col), 0x9A);  // "(Y/N)" blinks
        expectCleared(17, 8);
    }
}

TEST_F(CatalogDialogTest, LoadReadsTheDefaultCatalogAndSaveWritesItBackIdentically) {
    writeFile("CATALOG.CAT", workedExample);
    press(Enter);
    loadCatalogDialog(17, 8);
    expectBox(
        seen[0], 17, 8,
        nameBox("┌────────── Read Catalog from disk ──────────┐", "│  Enter catalog name (default=", "CATALOG.CAT"));
    EXPECT_EQ(textOf(seen[0], 24, 33, 13), "<ESC> to exit");
    EXPECT_EQ(countNodes(catalogRoot), 4);
    EXPECT_FALSE(catalogChanged);
    expectCleared(17, 8);
    std::filesystem::remove(path("CATALOG.CAT"));
    press(Enter);
    saveCatalogDialog(17, 8);
    EXPECT_EQ(readFile("CATALOG.CAT"), workedExample);
}

TEST_F(CatalogDialogTest, LoadFollowsTheCaseOfExistingFiles) {
    struct Case {
        std::vector<std::string> files;
        std::string typed;
        std::string opened;
    } cases[] = {
        {{"my.cat", "MY.CAT"}, "my.cat", "my.cat"},
        {{"MY.CAT"}, "my.cat", "MY.CAT"},
        {{}, " ", "CATALOG.CAT"},  // a lone blank keeps the offered name
        {{}, "", "catalog.cat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove(e.path());
        for (const std::string& f : c.files) writeFile(f, workedExample);
        writeFile(c.opened, "24 0 0 FFFOPENED:\r\n");
        settings.defaultCatalog = "catalog.cat";
        press(c.typed, Enter);
        loadCatalogDialog(17, 8);
        settings.defaultCatalog = "CATALOG.CAT";
        ASSERT_NE(catalogRoot->firstChild, nullptr);
        EXPECT_EQ(catalogRoot->firstChild->name, "OPENED:");
        EXPECT_EQ(catalogFileName, c.opened);
    }
}

TEST_F(CatalogDialogTest, MissingFileOffersANewOne) {
    press("new.cat", Enter, "x", "n", Esc);
    loadCatalogDialog(17, 8);
    // After N the dialog comes again offering the name just entered.
    ASSERT_GE(seen.size(), 10u);
    const Screen& asked = seen[8];
    EXPECT_EQ(textOf(asked, 13, 32, 15), "New File? (Y/N)");
    EXPECT_EQ(attrOf(asked, 13, 32), 0x9A);
    EXPECT_EQ(textOf(asked, 11, 23, 7), "NEW.CAT");
    EXPECT_EQ(textOf(seen.back(), 10, 17, 46), "│  Enter catalog name (default=NEW.CAT     ) │");
    EXPECT_EQ(textOf(seen.back(), 13, 32, 15), "               ");
    EXPECT_EQ(catalogFileName, "NEW.CAT");

    press("new.cat", Enter, "Y");
    loadCatalogDialog(17, 8);
    EXPECT_EQ(catalogFileName, "NEW.CAT");
    EXPECT_EQ(catalogRoot->firstChild, nullptr);
    EXPECT_FALSE(exists("NEW.CAT"));
}

TEST_F(CatalogDialogTest, EscInTheNameFieldLeavesAnEmptyCatalog) {
    writeFile("work.cat", workedExample);
    ASSERT_TRUE(loadCatalogFrom(path("work.cat")));
    catalogFileName = "work.cat";
    press(Esc);
    loadCatalogDialog(17, 8);
    EXPECT_EQ(catalogRoot->firstChild, nullptr);
    EXPECT_EQ(catalogFileName, "CATALOG.CAT");
    expectCleared(17, 8);
}

TEST_F(CatalogDialogTest, EscInTheQuestionKeepsTheChangedCatalog) {
    changedCatalog();
    writeFile("CATALOG.CAT", "24 0 0 FFFOTHER:\r\n");
    press(Esc);
    loadCatalogDialog(17, 8);
    EXPECT_EQ(catalogRoot->firstChild->name, "WORK:");
    EXPECT_TRUE(catalogChanged);
}

// Going on would throw the changes away: Esc in the save dialog of the
// question goes back with them, and the next question asks again.
TEST_F(CatalogDialogTest, YesThenEscInTheSaveDialogGoesBackWithTheChanges) {
    changedCatalog();
    writeFile("CATALOG.CAT", "24 0 0 FFFOTHER:\r\n");
    press("Y", Esc);
    loadCatalogDialog(17, 8);
    EXPECT_EQ(catalogRoot->firstChild->name, "WORK:");
    EXPECT_EQ(*catalogRoot->firstChild->comment, "new");
    EXPECT_TRUE(catalogChanged);
    EXPECT_EQ(readFile("CATALOG.CAT"), "24 0 0 FFFOTHER:\r\n");
    press("N", Enter);
    loadCatalogDialog(17, 8);
    EXPECT_EQ(catalogRoot->firstChild->name, "OTHER:");
}

// An empty or unrelated catalog never replaces a file unseen: W asks before
// it replaces a file the catalog in memory was neither loaded from nor saved to.
TEST_F(CatalogDialogTest, SaveAsksBeforeReplacingAFileTheCatalogDidNotComeFrom) {
    writeFile("photos.cat", workedExample);
    settings.defaultCatalog = "photos.cat";
    press(Enter);
    loadCatalogDialog(17, 8);
    press(Enter);  // the file it came from: no question
    saveCatalogDialog(17, 8);
    EXPECT_EQ(readFile("photos.cat"), workedExample);
    press(Esc);  // R, Esc: an empty catalog under the same name
    loadCatalogDialog(17, 8);
    ASSERT_EQ(catalogRoot->firstChild, nullptr);
    seen.clear();
    press(Enter, "x", "N");
    saveCatalogDialog(17, 8);
    EXPECT_EQ(textOf(seen.back(), 13, 19, 27), "Replace photos.cat? (Y/N)  ");
    EXPECT_EQ(attrOf(seen.back(), 13, 19), 0x9A);
    EXPECT_EQ(readFile("photos.cat"), workedExample);
    EXPECT_EQ(catalogFileName, "photos.cat");
    expectCleared(17, 8);
    press(Enter, "Y");
    saveCatalogDialog(17, 8);
    EXPECT_EQ(readFile("photos.cat"), "");
    press(Enter);  // now written by this session: no question
    saveCatalogDialog(17, 8);
}

// Esc at the start-up offer, then a volume read: W does not replace the
// catalog file with that one volume unasked.
TEST_F(CatalogDialogTest, ANewCatalogAsksBeforeReplacingTheDefaultFile) {
    writeFile("CATALOG.CAT", workedExample);
    press(Esc);
    loadCatalogDialog(17, 8);
    insertChild(newNode("NEW:"), catalogRoot);
    catalogChanged = true;
    press(Enter, "N");
    saveCatalogDialog(17, 8);
    EXPECT_EQ(readFile("CATALOG.CAT"), workedExample);
    EXPECT_TRUE(catalogChanged);
    // The exit's save asks too, and N there goes back with the changes.
    press("Y", Enter, "N");
    EXPECT_FALSE(askSaveChanges(17, 8));
    EXPECT_EQ(readFile("CATALOG.CAT"), workedExample);
}

TEST_F(CatalogDialogTest, FailedSaveInTheQuestionKeepsTheChanges) {
    // Going on after the save failed would throw the changes away.
    changedCatalog();
    writeFile("CATALOG.CAT", "24 0 0 FFFOTHER:\r\n");
    press("Y", "missing/x.cat", Enter, " ");
    loadCatalogDialog(17, 8);
    EXPECT_EQ(catalogRoot->firstChild->name, "WORK:");
    EXPECT_EQ(*catalogRoot->firstChild->comment, "new");
    EXPECT_TRUE(catalogChanged);
    EXPECT_EQ(catalogFileName, "CATALOG.CAT");
    EXPECT_EQ(getKey(), ' ');
    expectCleared(17, 8);
    // The next question asks again; a save that works lets the load go on.
    press("Y", "saved.cat", Enter, "CATALOG.CAT", Enter);
    loadCatalogDialog(17, 8);
    EXPECT_EQ(catalogRoot->firstChild->name, "OTHER:");
    EXPECT_TRUE(exists("saved.cat"));
}

// A big catalog with one damaged line in its middle (line 504).
std::string catalogDamagedInTheMiddle() {
    std::string file = "24 0 0 FFTV:\r\n0 0 0 TFT\r\nV:\r\n";
    for (int i = 0; i < 1000; ++i)
        file += "32 1 " + std::string(i == 500 ? "x" : "0") + " FTFF" + std::to_string(i) + "\r\n";
    return file + "32 1 0 FFFLAST\r\n";
}

bool rowHas(const Screen& screen, int row, std::string_view text) {
    return textOf(screen, row, 1, 80).find(text) != std::string::npos;
}

// After a load that read nothing, the empty catalog must not replace the
// file: every save over it, the one before a load or the exit included,
// asks first, naming it; N keeps the file and the changes.
void expectSavesAskBeforeReplacing(const std::string& file, const std::string& bytes) {
    CatalogNode* added = newNode("NEW:");
    insertChild(added, catalogRoot);
    catalogChanged = true;
    press(Enter, "N");
    saveCatalogDialog(17, 8);
    EXPECT_TRUE(rowHas(seen.back(), 23, " " + file + " COULD NOT BE LOADED: REPLACE IT? (Y/N) "))
        << textOf(seen.back(), 23, 1, 80);
    EXPECT_EQ(fileBytes(file), bytes);
    EXPECT_TRUE(catalogChanged);
    press("Y", "./" + file, Enter, "N");  // the question before a load or the exit
    EXPECT_FALSE(askSaveChanges(17, 8));
    EXPECT_EQ(fileBytes(file), bytes);
    EXPECT_TRUE(catalogChanged);
    press(Enter, "Y");
    saveCatalogDialog(17, 8);
    EXPECT_FALSE(catalogChanged);
    EXPECT_EQ(fileBytes(file), "0        0 0 FFFNEW:\r\n");
}

TEST_F(CatalogDialogTest, DamagedFileIsReportedWithItsLineAndNotReplacedWithoutAsking) {
    std::string bytes = catalogDamagedInTheMiddle();
    writeFile("CATALOG.CAT", bytes);
    press(Enter, " ");
    loadCatalogDialog(17, 8);
    EXPECT_TRUE(rowHas(seen.back(), 23, " CATALOG FILE DAMAGED AT LINE 504: NOT LOADED "))
        << textOf(seen.back(), 23, 1, 80);
    EXPECT_EQ(queuedKeyCount(), 0);  // the key that dismissed it is no command
    EXPECT_EQ(catalogRoot->firstChild, nullptr);
    EXPECT_EQ(catalogFileName, "CATALOG.CAT");
    expectCleared(17, 8);
    expectSavesAskBeforeReplacing("CATALOG.CAT", bytes);
}

TEST_F(CatalogDialogTest, SecondCatalogAfterTheEndIsDamage) {
    std::string bytes = workedExample + "24 0 0 FFFB:\r\n";  // cat a.cat b.cat
    writeFile("CATALOG.CAT", bytes);
    press(Enter, " ");
    loadCatalogDialog(17, 8);
    EXPECT_TRUE(rowHas(seen.back(), 23, " CATALOG FILE DAMAGED AT LINE 7: NOT LOADED "))
        << textOf(seen.back(), 23, 1, 80);
    expectSavesAskBeforeReplacing("CATALOG.CAT", bytes);
}

TEST_F(CatalogDialogTest, UnreadableFileIsReportedWithItsLineAndReason) {
    writeFile("CATALOG.CAT", workedExample);
    failNextOperationOn("CATALOG.CAT", ENOSPC, 2);  // the open works, the first read fails
    press(Enter, " ");
    loadCatalogDialog(17, 8);
    EXPECT_TRUE(rowHas(seen.back(), 23, " CATALOG FILE UNREADABLE AT LINE 1 (NO SPACE LEFT ON DEVICE): NOT LOADED "))
        << textOf(seen.back(), 23, 1, 80);
    EXPECT_EQ(catalogRoot->firstChild, nullptr);
    expectSavesAskBeforeReplacing("CATALOG.CAT", workedExample);
}

// A FIFO or a loop of links is no catalog: the load says why and asks for
// another name (no "New File?"), and a save there is refused with the reason.
TEST_F(CatalogDialogTest, FifoOrLinkLoopIsRefusedWithTheReason) {
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink("loop2", path("loop1"));
    std::filesystem::create_symlink("loop1", path("loop2"));
    for (auto [name, reason] : {std::pair{"pipe", "a named pipe (FIFO)"}, {"loop1", "a loop of symbolic links"}}) {
        SCOPED_TRACE(name);
        seen.clear();
        press(name, Enter, " ", Esc);
        loadCatalogDialog(17, 8);
        ASSERT_GE(seen.size(), 3u);
        EXPECT_TRUE(rowHas(seen[seen.size() - 2], 23, " CANNOT OPEN CATALOG FILE: " + upperCase(reason) + " "))
            << textOf(seen[seen.size() - 2], 23, 1, 80);
        EXPECT_EQ(textOf(seen.back(), 10, 17, 46), nameBox("", "│  Enter catalog name (default=", name)[2]);
        EXPECT_EQ(catalogFileName, name);
        insertChild(newNode("NEW:"), catalogRoot);
        catalogChanged = true;
        press(Enter, " ");
        saveCatalogDialog(17, 8);
        EXPECT_TRUE(rowHas(seen.back(), 23, std::string(" CATALOG NOT SAVED: ") + reason + ": " + name + " "))
            << textOf(seen.back(), 23, 1, 80);
        EXPECT_EQ(getKey(), ' ');
        EXPECT_TRUE(catalogChanged);
        newCatalog();
    }
    EXPECT_TRUE(std::filesystem::is_fifo(path("pipe")));
    EXPECT_TRUE(std::filesystem::is_symlink(path("loop1")));
    EXPECT_TRUE(std::filesystem::is_symlink(path("loop2")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path("LOOP1"))));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path("PIPE"))));
}

TEST_F(CatalogDialogTest, CatalogTooLargeEndsEmptyAndTheKeyIsKept) {
    std::string file = "24 0 0 FFTV:\r\n0 0 0 TFT\r\nV:\r\n";
    for (int i = 0; i < 2000; ++i) file += "32 1 0 TTFF" + std::to_string(i) + "\r\ncomment\r\n";
    file += "32 1 0 FFFLAST\r\n";
    writeFile("CATALOG.CAT", file);
    memoryBudget = memoryInUse + 50000;
    press(Enter, "V");
    loadCatalogDialog(17, 8);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(textOf(seen.back(), 23, 21, 40), " NOT ENOUGH MEMORY TO READ THIS CATALOG ");
    EXPECT_EQ(catalogRoot->firstChild, nullptr);
    EXPECT_EQ(memoryInUse, 32 + 5 + 1);  // the new root and its empty comment
    ASSERT_EQ(queuedKeyCount(), 1);
    EXPECT_EQ(getKey(), 'V');
    expectSavesAskBeforeReplacing("CATALOG.CAT", file);
}

// The load dialog names a rescue copy newer than the catalog it offers, and
// how to load it; an older one is not mentioned.
TEST_F(CatalogDialogTest, LoadDialogNamesANewerRescueCopy) {
    using namespace std::chrono_literals;
    writeFile("CATALOG.CAT", workedExample);
    writeFile("CATALOG.CAT.SAV", "24 0 0 FFFRESCUED:\r\n");
    auto catalogTime = std::filesystem::last_write_time(path("CATALOG.CAT"));
    struct Case {
        std::filesystem::file_time_type::duration copyAge;
        std::string row23;
    } cases[] = {
        {-10s, padRight(" NEWER RESCUE COPY: CATALOG.CAT.SAV (type it to load it)", 80)},
        {10s, std::string(80, ' ')},
    };
    for (const Case& c : cases) {
        std::filesystem::last_write_time(path("CATALOG.CAT.SAV"), catalogTime - c.copyAge);
        seen.clear();
        press(Esc);
        loadCatalogDialog(17, 8);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(textOf(seen[0], 23, 1, 80), c.row23);
    }
    press("CATALOG.CAT.SAV", Enter);
    loadCatalogDialog(17, 8);
    ASSERT_NE(catalogRoot->firstChild, nullptr);
    EXPECT_EQ(catalogRoot->firstChild->name, "RESCUED:");
}

// The catalog is never saved over the settings file or a rescue copy.
TEST_F(CatalogDialogTest, SaveNeverReplacesTheSettingsOrARescueCopy) {
    writeFile("NELOX.DEF", "the settings\r\n");
    writeFile("CATALOG.CAT.SAV", "24 0 0 FFFRESCUED:\r\n");
    settings.defaultsFile = "NELOX.DEF";
    for (const std::string& typed : std::vector<std::string>{"NELOX.DEF", path("NELOX.DEF"), "CATALOG.CAT.SAV"}) {
        SCOPED_TRACE(typed);
        changedCatalog();
        press(typed, Enter, " ");
        saveCatalogDialog(17, 8);
        EXPECT_NE(textOf(seen.back(), 23, 1, 80).find(" NOT WRITTEN: IT HOLDS "), std::string::npos)
            << textOf(seen.back(), 23, 1, 80);
        EXPECT_EQ(getKey(), ' ');
        EXPECT_TRUE(catalogChanged);
        EXPECT_EQ(catalogFileName, "CATALOG.CAT");
    }
    EXPECT_EQ(readFile("NELOX.DEF"), "the settings\r\n");
    EXPECT_EQ(readFile("CATALOG.CAT.SAV"), "24 0 0 FFFRESCUED:\r\n");
    // A rescue copy that was loaded is the catalog: saving it back is fine.
    press("N", "CATALOG.CAT.SAV", Enter);
    loadCatalogDialog(17, 8);
    catalogChanged = true;
    press(Enter);
    saveCatalogDialog(17, 8);
    EXPECT_FALSE(catalogChanged);
}

}  // namespace
