#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>

#include "base/memory.h"
#include "base/text.h"
#include "catalog/rescue_copy.h"
#include "catalog_test_support.h"
#include "dialogs/catalog_dialogs.h"
#include "platform/file_io.h"
#include "screen/keyboard.h"

namespace {

using namespace std::string_literals;

class CatalogFileTest : public ProgramTest {
protected:
    // Loads bytes written to a file; the catalog as the reader left it.
    void load(std::string_view bytes) {
        writeFile("in.cat", bytes);
        ASSERT_TRUE(loadCatalogFrom(path("in.cat")));
    }
    std::string save() {
        EXPECT_TRUE(writeCatalogFile(path("out.cat"), catalogRoot).ok());
        return readFile("out.cat");
    }
    std::vector<std::string> filesHere() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(CatalogFileTest, WorkedExampleReadsAndWritesBackIdentically) {
    load(workedExample);
    EXPECT_TRUE(lastLoad.ok());
    EXPECT_EQ(describeCatalog(),
              "1 WORK:|24|123904|0|-\n"
              "2 |0|0|0|WORK:\n"
              "3 LETTER.TXT|32|1536|5287|-\n"
              "3 README.DOC|32|12345|4481|first version of the manual\n");
    EXPECT_EQ(save(), workedExample);
}

TEST_F(CatalogFileTest, EmptyCatalogIsAnEmptyFile) {
    EXPECT_EQ(save(), "");
    load("");
    EXPECT_TRUE(lastLoad.ok());
    EXPECT_EQ(catalogRoot->firstChild, nullptr);
}

// Both writers write the tree they are given, not the one loaded.
TEST_F(CatalogFileTest, TheWritersWriteTheTreeTheyAreGiven) {
    insertChild(newNode("LOADED:"), catalogRoot);
    NodeOwner other(newNode());
    insertChild(newNode("OTHER:"), other.get());
    for (auto write : {writeCatalogFile, writeCatalogCopy}) {
        ASSERT_TRUE(write(path("other.cat"), other.get()).ok());
        EXPECT_EQ(readFile("other.cat"), "0        0 0 FFFOTHER:\r\n");
    }
    EXPECT_EQ(save(), "0        0 0 FFFLOADED:\r\n");
}

TEST_F(CatalogFileTest, EmptyCommentIsKeptAsAnEmptyText) {
    CatalogNode* volume = newNode("V:");
    setComment(volume, "");
    insertChild(volume, catalogRoot);
    EXPECT_EQ(save(), "0        0 0 TFFV:\r\n\r\n");
    load(readFile("out.cat"));
    ASSERT_NE(catalogRoot->firstChild, nullptr);
    ASSERT_NE(catalogRoot->firstChild->comment, nullptr);
    EXPECT_EQ(*catalogRoot->firstChild->comment, "");
}

TEST_F(CatalogFileTest, SizeFieldIsTheNearestWholeNumberInEightColumns) {
    struct Case {
        double size;
        const char* text;
    } cases[] = {
        {123456789, "123456789"},
        {-1, "      -1"},
        {0, "       0"},
        {12345678, "12345678"},
        {1.5, "       2"},
        {-0.4, "       0"},
        {1099511627776.0, "1099511627776"},
        {9007199254740993.0, "9007199254740992"},
        {1.8446744073709552e19, "18446744073709551616"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatSize(c.size), c.text) << c.size;
}

TEST_F(CatalogFileTest, NodeLinesForEveryKindOfField) {
    CatalogNode* volume = newNode("WORK:");
    volume->attr = 24;
    insertChild(volume, catalogRoot);
    CatalogNode* dir = newNode();
    setComment(dir, "WORK:");
    insertChild(dir, volume);
    CatalogNode* sub = newNode("DOS");
    sub->attr = 16;
    sub->size = -1;
    sub->date = 5287;
    insertChild(sub, dir);
    CatalogNode* late = newNode("Z2050.TXT");
    late->attr = 32;
    late->size = 64LL * 1024 * 1024 * 1024;
    late->date = int16_t(0x9421);  // 2054: bit 15 set
    insertChild(late, dir);
    std::string file = save();
    EXPECT_EQ(file,
              "24        0 0 FFTWORK:\r\n"
              "0        0 0 TFT\r\nWORK:\r\n"
              "16       -1 5287 FTFDOS\r\n"
              "32 68719476736 -27615 FFFZ2050.TXT\r\n");
    load(file);
    EXPECT_EQ(save(), file);
    EXPECT_EQ(catalogRoot->firstChild->firstChild->firstChild->next->date, int16_t(0x9421));
}

TEST_F(CatalogFileTest, OnlyACapitalTIsTrue) {
    load("24 0 0 ftTA:\r\n0 0 0 TFF\r\nA:\r\n24 0 0 FFFB:\r\n");
    // Comment flag f and next flag t count as false: one volume, whose child
    // list is read from the next line; B is left over after the end.
    EXPECT_EQ(describeCatalog(), "1 A:|24|0|0|-\n2 |0|0|0|A:\n");
    EXPECT_TRUE(lastLoad.damaged);
    EXPECT_EQ(lastLoad.line, 4);
}

TEST_F(CatalogFileTest, NumbersMaySpreadOverBlanksAndLines) {
    load("  24\t\r\n  123904   0 FFFWORK:  \r\n");
    EXPECT_TRUE(lastLoad.ok());
    EXPECT_EQ(describeCatalog(), "1 WORK:  |24|123904|0|-\n");
}

// CRs doubled by a text-mode copy must not end up in names and comments.
TEST_F(CatalogFileTest, EveryCrBeforeTheLineEndIsDropped) {
    load("24 0 0 TFTW:\r\r\na comment\r\r\r\n0 0 0 TFT\r\r\nW:\r\r\n32 1 0 FFFA.TXT\r\r\n");
    EXPECT_TRUE(lastLoad.ok());
    EXPECT_EQ(describeCatalog(), "1 W:|24|0|0|a comment\n2 |0|0|0|W:\n3 A.TXT|32|1|0|-\n");
    // A CR inside a text is kept.
    load("24 0 0 TFFW:\r\n" + std::string(79, 'c') + "\rmore\r\n");
    EXPECT_EQ(*catalogRoot->firstChild->comment, std::string(79, 'c') + "\rmore");
    std::string saved = save();
    load(saved);
    EXPECT_EQ(save(), saved);
}

// A name cut at a CR (a long line) or read from a disk with CRs at its end
// keeps its length through a save: the CRs become "?" instead of being taken
// for the line end's on the next load.
TEST_F(CatalogFileTest, CrsAtTheEndOfATextSurviveASave) {
    load("24 0 0 TFTW:\r\n\r\n0 0 0 TFT\r\nW:\r\n32 1 0 FFFA.TXT\r\n");
    setComment(catalogRoot->firstChild, "note\r");
    catalogRoot->firstChild->firstChild->firstChild->name = "B.TXT\r\r";
    std::string first = save();
    EXPECT_NE(first.find("B.TXT??\r\n"), std::string::npos);
    load(first);
    EXPECT_EQ(save(), first);
}

TEST_F(CatalogFileTest, LinesThatAreNotUtf8AreCodePage437) {
    load(
        "24 0 0 TFTDOS\xAE:\r\ncaf\x82 cr\x8Ame\r\n0 0 0 TFT\r\nDOS\xAE:\r\n"
        "0 0 0 FFF\xAF"
        "DELETED\xAE\r\n");
    EXPECT_TRUE(lastLoad.ok());
    EXPECT_EQ(describeCatalog(), "1 DOS«:|24|0|0|café crème\n2 |0|0|0|DOS«:\n3 »DELETED«|0|0|0|-\n");
    // Saved back as UTF-8, loaded again unchanged.
    std::string saved = save();
    EXPECT_TRUE(isValidUtf8(saved));
    load(saved);
    EXPECT_EQ(describeCatalog(), "1 DOS«:|24|0|0|café crème\n2 |0|0|0|DOS«:\n3 »DELETED«|0|0|0|-\n");
}

// A comment written longer than the editor's 80 (by hand, by another
// program) is the user's text: a load and a save keep it whole.
TEST_F(CatalogFileTest, TextsOfAnyLengthAreKeptWhole) {
    std::string longName(300, 'n');
    std::string location = "V:" + std::string(200, 'p');
    std::string longComment = std::string(79, 'c') + "éX" + std::string(40, 'd');
    std::string file = "24 0 0 TFTV:\r\n" + longComment + "\r\n0 0 0 TFT\r\n" + location + "\r\n32 1 0 TFF" + longName +
                       "\r\n" + std::string(3'000'000, 'm') + "\r\n";
    load(file);
    EXPECT_TRUE(lastLoad.ok());
    const CatalogNode* volume = catalogRoot->firstChild;
    EXPECT_EQ(*volume->comment, longComment);
    const CatalogNode* dir = volume->firstChild;
    EXPECT_EQ(*dir->comment, location);
    const CatalogNode* entry = dir->firstChild;
    EXPECT_EQ(entry->name, longName);
    EXPECT_TRUE(*entry->comment == std::string(3'000'000, 'm'));
    std::string saved = save();
    EXPECT_NE(saved.find("\r\n" + longComment + "\r\n"), std::string::npos);
    load(saved);
    EXPECT_TRUE(save() == saved);
}

// A deep tree's location texts run past any fixed length; cut on the load,
// the deep directories would all share one text. Names are kept whole too
// (an archive's member paths can be longer than any Linux name).
TEST_F(CatalogFileTest, LocationTextsAndNamesOfAnyLengthComeBackWhole) {
    CatalogNode* volume = newNode("DEEP:");
    insertChild(volume, catalogRoot);
    std::string location = "DEEP:";
    for (int depth = 0; location.size() < 20000; ++depth) location += "\\directory-" + std::to_string(depth) + "-é";
    for (std::string text : {location, location + "\\x"}) {
        CatalogNode* dir = newNode();
        setComment(dir, text);
        insertChild(dir, volume);
        insertChild(newNode(std::string(30000, 'n') + "é"), dir);
    }
    std::string file = save();
    load(file);
    EXPECT_TRUE(lastLoad.ok());
    const CatalogNode* dir = catalogRoot->firstChild->firstChild;
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(*dir->comment, location + "\\x");  // equal names go in front
    EXPECT_EQ(*dir->next->comment, location);
    EXPECT_EQ(dir->firstChild->name, std::string(30000, 'n') + "é");
    EXPECT_EQ(save(), file);
    // One longer than the free memory ends the load short of memory.
    newCatalog();
    memoryBudget = memoryInUse + 10000;
    press("K");
    load(file);
    EXPECT_TRUE(lastLoad.outOfMemory);
}

// Some megabytes of lines, so that lines, their CRs and their LFs fall on
// every side of the ends of the blocks the file is read in: the catalog
// comes back as it was saved, from a text-mode copy with doubled CRs too.
TEST_F(CatalogFileTest, LinesOnEitherSideOfTheReadBlocksComeBackWhole) {
    CatalogNode* volume = newNode("BIG:");
    insertChild(volume, catalogRoot);
    CatalogNode* dir = newNode();
    setComment(dir, "BIG:");
    insertChild(dir, volume);
    CatalogNode* last = nullptr;
    for (int i = 0; i < 60000; ++i) {
        CatalogNode* entry = newNode("F" + std::to_string(i) + std::string(size_t(i % 37), 'x'));
        entry->size = i;
        if (i % 3 == 0) setComment(entry, std::string(size_t(i % 61), 'c') + "!");
        entry->parent = dir;
        (last ? last->next : dir->firstChild) = entry;
        last = entry;
    }
    std::string file = save();
    ASSERT_GT(file.size(), size_t(3) << 20);
    std::string doubled;
    for (char c : file) doubled += c == '\n' ? "\r\n" : std::string(1, c);
    for (const std::string& bytes : {file, doubled}) {
        load(bytes);
        EXPECT_TRUE(lastLoad.ok());
        EXPECT_TRUE(save() == file) << bytes.size();
    }
}

TEST_F(CatalogFileTest, EndOfFileMarkEndsTheFile) {
    load(
        "24 0 0 FTFA:\r\n\x1A"
        "24 0 0 FFFB:\r\n");
    EXPECT_TRUE(lastLoad.ok());
    EXPECT_EQ(describeCatalog(), "1 A:|24|0|0|-\n");
    load(
        "24 0 0 TFFA:\r\nbefore\x1A"
        "after\r\n");
    EXPECT_EQ(*catalogRoot->firstChild->comment, "before");
}

// How the reader meets damaged files: an error discards the load (the
// dialog does it), an early end keeps what was read.
TEST_F(CatalogFileTest, DamagedFiles) {
    const std::string second = "24 0 0 FFTB:\r\n0 0 0 TFT\r\nB:\r\n32 1 0 TFFX\r\nmine\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        int damagedLine;  // 0: not damaged
        int nodesKept;
    } cases[] = {
        {"attribute not a number", "x 0 0 FFFA:\r\n", 1, 1},
        {"size not a number", "24 12a 0 FFFA:\r\n", 1, 1},
        {"size is infinite", "24 1e999 0 FFFA:\r\n", 1, 1},
        {"size spelled as a word", "24 nan 0 FFFA:\r\n", 1, 1},
        {"date not a whole number", "24 0 0.5 FFFA:\r\n", 1, 1},
        {"date of twenty digits", "24 0 12345678901234567890 FFFA:\r\n", 1, 1},
        {"second node damaged", "24 0 0 FTFA:\r\n24 - 0 FFFB:\r\n", 2, 2},
        {"cut inside the node line", "24 0 0 FTFA:\r\n24   1239", 2, 2},
        {"next flag on the last node", "24 0 0 FTFA:\r\n", 0, 1},
        {"child flag on the last node", "24 0 0 FFTA:\r\n", 0, 1},
        {"comment line missing", "24 0 0 TFFA:", 0, 1},
        {"no line end at all", "24 0 0 FFFA:", 0, 1},
        {"flags missing: the next line is left over", "24 0 0\r\n24 0 0 FFFB:\r\n", 2, 1},
        {"trailing blank lines", "24 0 0 FTFA:\r\n\r\n \r\n", 0, 1},
        {"line feeds only", "24 0 0 FTFA:\n24 0 0 FFFB:\n", 0, 2},
        {"NUL bytes", "24\0 0 0 FFFA\0:\r\n"s, 0, 1},
        {"control characters", "24 0 0 TFF\x1B[2J\r\n\x07\x08\r\n", 0, 1},
        {"children below an entry", "24 0 0 FFTA:\r\n0 0 0 TFT\r\nA:\r\n32 0 0 FFTX\r\n32 0 0 FFFY\r\n", 4, 3},
        // Two catalogs joined (cat a.cat b.cat), or a next flag turned to F:
        // the lines after the last volume would be lost by the next save.
        {"a second catalog appended", workedExample + second, 7, 4},
        {"the last volume's next flag turned to F", "24 0 0 FFFA:\r\n\r\n" + second, 3, 1},
        {"anything after the end", workedExample + "x\r\n", 7, 4},
        {"blank lines and an end mark after the end", workedExample + "\r\n\r\n\x1A" + second, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.bytes);
        EXPECT_EQ(lastLoad.damaged, c.damagedLine != 0);
        EXPECT_EQ(lastLoad.line, c.damagedLine);
        EXPECT_EQ(lastLoad.err, 0);
        EXPECT_EQ(countNodes(catalogRoot), c.nodesKept);
    }
    load("24 0 0 TFFA\0:\r\n\x1B[31m\r\n"s);
    EXPECT_EQ(catalogRoot->firstChild->name, "A\0:"s);
    EXPECT_EQ(*catalogRoot->firstChild->comment, "\x1B[31m");
}

TEST_F(CatalogFileTest, FailedReadIsAnError) {
    writeFile("in.cat", workedExample);
    newCatalog();
    ASSERT_TRUE(openCatalogInput(path("in.cat")));
    failNextFileOperation(EIO);
    CatalogResult read = readSubtree(catalogRoot);
    closeCatalogInput();
    EXPECT_EQ(read.err, EIO);
    EXPECT_FALSE(read.damaged);
    EXPECT_EQ(read.line, 1);
}

TEST_F(CatalogFileTest, RunningOutOfMemoryStopsEveryLevelWithOneKey) {
    std::string file = "24 0 0 FFTV:\r\n0 0 0 TFT\r\nV:\r\n";
    for (int i = 0; i < 100; ++i) file += "32 1 0 FTFF" + std::to_string(i) + "\r\n";
    file += "32 1 0 FFFLAST\r\n";
    writeFile("in.cat", file);
    newCatalog();
    memoryBudget = memoryInUse + 322 + 38 * 20 + 81;
    press("K");
    ASSERT_TRUE(openCatalogInput(path("in.cat")));
    CatalogResult read = readSubtree(catalogRoot);
    closeCatalogInput();
    EXPECT_TRUE(read.ok());
    EXPECT_TRUE(read.outOfMemory);
    EXPECT_LE(freeMemory(), 322);
    EXPECT_GT(freeMemory(), 322 - 38 - 81);
    // The reader only reports it (the load dialog says so): nothing drawn, no key taken.
    EXPECT_EQ(rowText(23).find("NOT ENOUGH MEMORY"), std::string::npos);
    EXPECT_EQ(scriptedKeysLeft(), 1);
    // A read short of memory leaves nothing behind for the next one.
    freeDetachedSubtree(catalogRoot);
    catalogRoot = newNode("root");
    memoryBudget = memoryInUse + 100000;
    ASSERT_TRUE(openCatalogInput(path("in.cat")));
    read = readSubtree(catalogRoot);
    closeCatalogInput();
    EXPECT_TRUE(read.ok());
    EXPECT_FALSE(read.outOfMemory);
    ASSERT_NE(catalogRoot->firstChild, nullptr);
    EXPECT_NE(catalogRoot->firstChild->firstChild, nullptr);
}

TEST_F(CatalogFileTest, SaveReplacesTheOldFileOnlyWhenItSucceeds) {
    load(workedExample);
    writeFile("out.cat", "old contents\r\n");
    // The temporary file cannot be made: nothing is written.
    failNextFileOperation(ENOSPC);
    EXPECT_EQ(writeCatalogFile(path("out.cat"), catalogRoot).err, ENOSPC);
    EXPECT_EQ(readFile("out.cat"), "old contents\r\n");
    // A write fails on the way (the first flush of a file of some 200 KB).
    for (int i = 0; i < 4000; ++i) insertChild(newNode("V" + std::to_string(i) + ":"), catalogRoot);
    failFileOperationAfter(2, EIO);
    EXPECT_EQ(writeCatalogFile(path("out.cat"), catalogRoot).err, EIO);
    EXPECT_EQ(readFile("out.cat"), "old contents\r\n");
    EXPECT_EQ(filesHere(), (std::vector<std::string>{"in.cat", "out.cat"}));
    // A directory that does not exist.
    EXPECT_EQ(writeCatalogFile(path("missing/out.cat"), catalogRoot).err, ENOENT);
    // And then it works.
    EXPECT_TRUE(writeCatalogFile(path("out.cat"), catalogRoot).ok());
    std::string saved = readFile("out.cat");
    ASSERT_GT(saved.size(), workedExample.size());
    EXPECT_EQ(saved.substr(saved.size() - workedExample.size()), workedExample);
}

// A save cut short by a kill leaves its temporary file. The next save of
// that catalog removes it, and nothing else: not another catalog's, not one
// a running save still writes, not the user's files.
TEST_F(CatalogFileTest, SaveRemovesTheTemporaryFilesOfItsOwnKilledSaves) {
    auto filesOtherThan = [this](std::vector<std::string> names) {
        std::vector<std::string> rest;
        for (const std::string& name : filesHere())
            if (std::find(names.begin(), names.end(), name) == names.end()) rest.push_back(name);
        return rest;
    };
    auto startSave = [](const char* name) {
        OutputFile out;
        EXPECT_TRUE(createOutput(out, name, true));
        writeOutput(out, std::string(100000, 'x'));
        return out;
    };
    OutputFile running = startSave("CATALOG.CAT");
    for (const char* name : {"CATALOG.CAT", "OTHER.CAT"}) {
        pid_t child = fork();
        if (child == 0) {
            startSave(name);
            std::_Exit(0);  // as if killed: no close, no clean-up
        }
        ASSERT_EQ(waitpid(child, nullptr, 0), child);
    }
    writeFile(".CATALOG.CAT.swp", "the user's");
    std::vector<std::string> others = filesOtherThan({});
    ASSERT_EQ(others.size(), 4u);
    insertChild(newNode("WORK:"), catalogRoot);
    ASSERT_TRUE(save() != "");
    std::vector<std::string> left = filesOtherThan({"out.cat"});
    EXPECT_EQ(left, others) << "out.cat's own leftovers are not CATALOG.CAT's";
    ASSERT_TRUE(writeCatalogFile(path("CATALOG.CAT"), catalogRoot).ok());
    left = filesOtherThan({"CATALOG.CAT", "out.cat"});
    EXPECT_EQ(left.size(), 3u);  // the running save's, OTHER.CAT's and the user's
    EXPECT_NE(std::find(left.begin(), left.end(), ".CATALOG.CAT.swp"), left.end());
    writeOutput(running, "end");
    EXPECT_TRUE(closeOutput(running));
    EXPECT_EQ(filesOtherThan({"CATALOG.CAT", "out.cat"}).size(), 2u);
}

TEST_F(CatalogFileTest, SaveThroughALinkReplacesItsTargetAndKeepsTheMode) {
    load(workedExample);
    writeFile("real.cat", "old\r\n");
    std::filesystem::permissions(path("real.cat"), std::filesystem::perms(0640));
    std::filesystem::create_symlink("real.cat", path("link.cat"));
    ASSERT_TRUE(writeCatalogFile(path("link.cat"), catalogRoot).ok());
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.cat")));
    EXPECT_EQ(readFile("real.cat"), workedExample);
    EXPECT_EQ(std::filesystem::status(path("real.cat")).permissions(), std::filesystem::perms(0640));
}

// The file a save replaces stays the file it was: its other names, its owner
// and group, and the name a dangling link gives it.
TEST_F(CatalogFileTest, SaveKeepsTheOldFilesLinksAndOwner) {
    load(workedExample);
    writeFile("a.cat", std::string(1000, 'o'));  // longer than the new text
    ASSERT_EQ(::link(path("a.cat").c_str(), path("b.cat").c_str()), 0);
    bool root = ::geteuid() == 0;
    if (root) { ASSERT_EQ(::chown(path("a.cat").c_str(), 1234, 5678), 0); }
    ASSERT_TRUE(writeCatalogFile(path("a.cat"), catalogRoot).ok());
    EXPECT_EQ(readFile("b.cat"), workedExample);
    struct stat a, b;
    ASSERT_EQ(::stat(path("a.cat").c_str(), &a), 0);
    ASSERT_EQ(::stat(path("b.cat").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    if (root) {
        EXPECT_EQ(a.st_uid, 1234u);
        EXPECT_EQ(a.st_gid, 5678u);
        // A file of one name is replaced whole, and given the old owner too.
        writeFile("c.cat", "old\r\n");
        ASSERT_EQ(::chown(path("c.cat").c_str(), 1234, 5678), 0);
        ASSERT_TRUE(writeCatalogFile(path("c.cat"), catalogRoot).ok());
        struct stat c;
        ASSERT_EQ(::stat(path("c.cat").c_str(), &c), 0);
        EXPECT_EQ(c.st_uid, 1234u);
        EXPECT_EQ(c.st_gid, 5678u);
    }
    std::filesystem::create_directory(path("sub"));
    std::filesystem::create_symlink("sub/target.cat", path("dangling.cat"));
    ASSERT_TRUE(writeCatalogFile(path("dangling.cat"), catalogRoot).ok());
    EXPECT_TRUE(std::filesystem::is_symlink(path("dangling.cat")));
    EXPECT_EQ(readFile("sub/target.cat"), workedExample);
    for (const std::string& name : filesHere()) EXPECT_FALSE(name.starts_with(".")) << "left behind: " << name;
}

// Copied over a linked file in place, the new text stays in its temporary
// file until the copy is synced: a failure there leaves it to be found.
TEST_F(CatalogFileTest, FailedCopyOverALinkedFileKeepsTheNewText) {
    load(workedExample);
    struct Case {
        int failing;  // 1 create, 2 write, 3 sync, 4 open the old file, 5 reserve its room, 6 write it, 7 sync it
        bool newTextKept;
    } cases[] = {{4, false}, {5, false}, {6, true}, {7, true}};
    for (const Case& c : cases) {
        std::filesystem::remove_all(path("d"));
        std::filesystem::create_directory(path("d"));
        writeFile("d/a.cat", "old\r\n");
        ASSERT_EQ(::link(path("d/a.cat").c_str(), path("d/b.cat").c_str()), 0);
        failFileOperationAfter(c.failing, EIO);
        EXPECT_EQ(writeCatalogFile(path("d/a.cat"), catalogRoot).err, EIO) << c.failing;
        std::vector<std::string> temporaries;
        for (const auto& e : std::filesystem::directory_iterator(path("d")))
            if (e.path().filename().string().starts_with(".a.cat.")) temporaries.push_back(e.path());
        ASSERT_EQ(temporaries.size(), c.newTextKept ? 1u : 0u) << c.failing;
        if (c.newTextKept)
            EXPECT_EQ(fileBytes(temporaries[0]), workedExample);
        else
            EXPECT_EQ(readFile("d/a.cat"), "old\r\n");
    }
}

TEST_F(CatalogFileTest, TextsCannotBreakTheLineStructure) {
    CatalogNode* volume = newNode("A\nB:");
    setComment(volume, "x\x1Ay\r");
    insertChild(volume, catalogRoot);
    EXPECT_EQ(save(), "0        0 0 TFFA?B:\r\nx?y?\r\n");
}

TEST_F(CatalogFileTest, RescueCopyGoesBesideTheCatalogAndLeavesItAlone) {
    writeFile("CATALOG.CAT", workedExample);
    catalogFileName = path("CATALOG.CAT");
    EXPECT_FALSE(writeRescueCopy().needed);  // unchanged: nothing to rescue
    EXPECT_FALSE(std::filesystem::exists(path("CATALOG.CAT.SAV")));
    ASSERT_TRUE(loadCatalogFrom(path("CATALOG.CAT")));
    catalogFileName = path("CATALOG.CAT");
    setComment(catalogRoot->firstChild, "changed");
    catalogChanged = true;
    RescueCopy copy = writeRescueCopy();
    EXPECT_TRUE(copy.needed);
    EXPECT_EQ(copy.path, path("CATALOG.CAT.SAV"));
    EXPECT_EQ(readFile("CATALOG.CAT"), workedExample);
    EXPECT_EQ(readFile("CATALOG.CAT.SAV").substr(0, 33), "24   123904 0 TFTWORK:\r\nchanged\r\n");
    EXPECT_TRUE(catalogChanged);
}

// A rescue copy from an earlier end is never replaced: the next end's copy
// gets a name of its own.
TEST_F(CatalogFileTest, RescueCopiesNeverReplaceEachOther) {
    writeFile("CATALOG.CAT", workedExample);
    catalogFileName = path("CATALOG.CAT");
    const std::string names[] = {"CATALOG.CAT.SAV", "CATALOG.CAT.2.SAV", "CATALOG.CAT.3.SAV"};
    for (const std::string& name : names) {
        ASSERT_TRUE(loadCatalogFrom(path("CATALOG.CAT")));
        catalogFileName = path("CATALOG.CAT");
        setComment(catalogRoot->firstChild, name);
        catalogChanged = true;
        EXPECT_EQ(writeRescueCopy().path, path(name));
    }
    for (const std::string& name : names) EXPECT_NE(readFile(name).find("\r\n" + name + "\r\n"), std::string::npos);
    EXPECT_EQ(readFile("CATALOG.CAT"), workedExample);
}

}  // namespace
