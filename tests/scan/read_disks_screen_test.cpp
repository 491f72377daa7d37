#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <functional>

#include "base/memory.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/work_observer.h"
#include "catalog/catalog_file.h"
#include "catalog/content_copies.h"
#include "catalog/media_index.h"
#include "devices/printer.h"
#include "dialogs/read_disks_screen.h"
#include "platform/drives.h"
#include "platform/file_io.h"
#include "scan/content_hashing.h"
#include "scan/media_scan.h"
#include "scan_fixture.h"
#include "screen/grid.h"

namespace {

class ReadDisksTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        makeDir("disk/sub");
        writeFile("disk/README.TXT", std::string(1536, 'r'));
        writeFile("disk/sub/inner.dat", "12345");
        setModified(path("disk/README.TXT"), localNoon(1990, 5, 7));
        setModified(path("disk/sub/inner.dat"), localNoon(1988, 12, 1));
        setModified(path("disk/sub"), localNoon(1990, 5, 7));
        mapDriveA("disk");
    }
    // Runs the screen until its keys run out or it ends; true when it ended.
    bool runScreen() { return !runsOutOfKeys(readDisksScreen); }
    std::vector<std::string> volumeNames() const { return childNames(catalogRoot); }
};

TEST_F(ReadDisksTest, ScreenShowsTheBoxAndTheSourceWithItsDirectory) {
    settings.archiveRead = false;
    settings.excludeActive = true;
    press("a");
    EXPECT_FALSE(runScreen());
    const char* box[] = {
        "┌─────────────────────────────────────────────────────────┐",
        "│                 Read disks into catalog                 │",
        "│                                                         │",
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(textAt(4 + i, 10, 59), box[i]);
    EXPECT_EQ(textAt(7, 10, 30), "│  Catalog file  : CATALOG.CAT");
    EXPECT_EQ(textAt(8, 10, 32), "│  Last Vol. Read: <none>       ");
    EXPECT_EQ(textAt(8, 68, 1), "│");
    EXPECT_EQ(textAt(9, 10, 23), "│  Source drive  : A = ");
    EXPECT_NE(rowText(9).find(path("disk").substr(0, 30)), std::string::npos) << screenDump();
    EXPECT_EQ(textAt(10, 10, 2), "├─");
    // Every letter can stand for a drive (--drive), and the screen takes any.
    EXPECT_EQ(textAt(13, 13, 32), "Press A-Z to select source drive");
    EXPECT_EQ(textAt(15, 13, 46), "Press <ENTER> to begin reading source diskette");
    EXPECT_EQ(textAt(17, 20, 28), "      Exclude mask: Active  ");
    EXPECT_EQ(textAt(18, 20, 28), "      Include mask: Inactive");
    EXPECT_EQ(textAt(19, 20, 35), "NOT   Reading Contents of Archives ");
    EXPECT_EQ(textAt(20, 10, 1), "└");
    EXPECT_EQ(textAt(24, 65, 13), "<ESC> to exit");
    for (int column : {10, 29, 40, 68}) EXPECT_EQ(attrAt(9, column), 0x1A);
}

TEST_F(ReadDisksTest, DriveWithoutLabelGetsAGeneratedOneAndIsWrittenExactly) {
    press("A", Enter);
    EXPECT_FALSE(runScreen());
    EXPECT_EQ(textAt(12, 13, 24), "This volume has no label");
    EXPECT_EQ(textAt(13, 13, 39), "Enter a new label name or press <ENTER>");
    EXPECT_EQ(textAt(14, 13, 28), "to generate a unique label: ");

    press("A", Enter, Enter);
    EXPECT_FALSE(runScreen());
    EXPECT_EQ(textAt(14, 41, 6), "DISK1:");
    EXPECT_EQ(textAt(16, 19, 26), "Write label to disk? (Y/N)");
    press("A", Enter, Enter, "N", Esc);
    EXPECT_TRUE(runScreen());
    EXPECT_EQ(volumeNames(), std::vector<std::string>{"DISK1:"});
    EXPECT_TRUE(catalogChanged);
    EXPECT_EQ(lastVolumeRead, "DISK1");

    CatalogNode* v = volume("DISK1:");
    ASSERT_TRUE(writeCatalogFile(path("out.cat"), catalogRoot).ok());
    EXPECT_EQ(readFile("out.cat"), "24 " + formatSize(v->size) +
                                       " 0 FFTDISK1:\r\n"
                                       "0        0 0 TTT\r\n"
                                       "DISK1:\\sub\r\n"
                                       "32        5 4481 FFFinner.dat\r\n"
                                       "0        0 0 TFT\r\n"
                                       "DISK1:\r\n"
                                       "32     1536 5287 FTFREADME.TXT\r\n"
                                       "16       -1 5287 FFFsub\r\n");

    // A second volume without a label gets the next free number.
    press("A", Enter, Enter, "N", Esc);
    EXPECT_TRUE(runScreen());
    EXPECT_EQ(volumeNames(), (std::vector<std::string>{"DISK1:", "DISK2:"}));
}

TEST_F(ReadDisksTest, AlreadyCataloguedVolumeCanBeDroppedRelabelledOrUpdated) {
    press("A", Enter, "work", Enter, "N", Esc);
    ASSERT_TRUE(runScreen());
    ASSERT_EQ(volumeNames(), std::vector<std::string>{"WORK:"});
    catalogChanged = false;

    press("A", Enter, "work", Enter, "N");
    EXPECT_FALSE(runScreen());
    EXPECT_EQ(textAt(12, 13, 28), "Volume WORK: already exists.");
    EXPECT_EQ(textAt(14, 13, 30), "U: Update WORK: in CATALOG.CAT");
    EXPECT_EQ(textAt(15, 13, 28), "L: Label diskette in drive A");
    press("A", Enter, "work", Enter, "N", Esc, Esc);
    EXPECT_TRUE(runScreen());
    EXPECT_EQ(volumeNames(), std::vector<std::string>{"WORK:"});
    EXPECT_FALSE(catalogChanged);

    // L, Esc in the dialog: the question comes back; L with a new label adds it.
    press("A", Enter, "work", Enter, "N", "L", Esc, "L", "other", Enter, "N", Esc);
    EXPECT_TRUE(runScreen());
    EXPECT_EQ(volumeNames(), (std::vector<std::string>{"OTHER:", "WORK:"}));
    EXPECT_EQ(lastVolumeRead, "OTHER");

    // U replaces the catalogued volume, keeping its comments.
    setComment(volume("WORK:"), "my work disk");
    setComment(findChild("README.TXT", directoryOf(volume("WORK:"), "WORK:")), "read me");
    writeFile("disk/NEW.TXT", "n");
    press("A", Enter, "work", Enter, "N", "x", "U", Esc);
    EXPECT_TRUE(runScreen());
    EXPECT_EQ(volumeNames(), (std::vector<std::string>{"OTHER:", "WORK:"}));
    CatalogNode* root = directoryOf(volume("WORK:"), "WORK:");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"NEW.TXT", "README.TXT", "sub"}));
    EXPECT_EQ(*volume("WORK:")->comment, "my work disk");
    EXPECT_EQ(*findChild("README.TXT", root)->comment, "read me");
    EXPECT_TRUE(catalogChanged);
}

// A reading that finds nothing (the stick not mounted) would leave the
// volume empty: U asks first, naming what would go; N keeps the volume.
TEST_F(ReadDisksTest, AnUpdateThatWouldEmptyTheVolumeAsksFirst) {
    press("A", Enter, "work", Enter, "N", Esc);
    ASSERT_TRUE(runScreen());
    setComment(volume("WORK:"), "my work disk");
    setComment(findChild("README.TXT", directoryOf(volume("WORK:"), "WORK:")), "read me");
    makeDir("empty");
    mapDriveA("empty");
    catalogChanged = false;

    press("A", Enter, "work", Enter, "N", "U");
    EXPECT_FALSE(runScreen());
    EXPECT_EQ(textAt(12, 13, 40), "Nothing was found on this disk. Updating");
    EXPECT_EQ(textAt(13, 13, 43), "WORK: removes its 3 entries and 2 comments.");
    EXPECT_EQ(textAt(15, 13, 26), "Update all the same? (Y/N)");
    press("A", Enter, "work", Enter, "N", "U", "N", Esc, Esc);
    EXPECT_TRUE(runScreen());
    CatalogNode* root = directoryOf(volume("WORK:"), "WORK:");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"README.TXT", "sub"}));
    EXPECT_FALSE(catalogChanged);

    press("A", Enter, "work", Enter, "N", "U", "Y", Esc);
    EXPECT_TRUE(runScreen());
    root = directoryOf(volume("WORK:"), "WORK:");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->firstChild, nullptr) << "the user said yes";
    EXPECT_TRUE(catalogChanged);
}

TEST_F(ReadDisksTest, UpdateCarriesCommentsOfACatalogFileOver) {
    press("A", Enter, "work", Enter, "N", Esc);
    ASSERT_TRUE(runScreen());
    ASSERT_TRUE(writeCatalogFile(path("work.cat"), catalogRoot).ok());
    // Comments written into the file as a user's editor would.
    std::string text = readFile("work.cat");
    auto addComment = [&](const std::string& line, const std::string& comment) {
        size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        size_t flag = text.rfind(' ', at) + 1;
        text[flag] = 'T';
        size_t end = text.find("\r\n", at) + 2;
        text.insert(end, comment + "\r\n");
    };
    addComment("FFTWORK:", "the volume");
    addComment("FFFinner.dat", "inner file");
    addComment("FTFREADME.TXT", "will move");
    writeFile("work.cat", text);
    newCatalog();
    ASSERT_TRUE(openCatalogInput(path("work.cat")));
    ASSERT_TRUE(readSubtree(catalogRoot).ok());
    closeCatalogInput();
    ASSERT_EQ(*volume("WORK:")->comment, "the volume");

    rename(path("disk/README.TXT").c_str(), path("disk/sub/README.TXT").c_str());
    press("A", Enter, "work", Enter, "N", "U", Esc);
    ASSERT_TRUE(runScreen());
    CatalogNode* v = volume("WORK:");
    EXPECT_EQ(*v->comment, "the volume");
    CatalogNode* sub = directoryOf(v, "WORK:\\sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(*findChild("inner.dat", sub)->comment, "inner file");
    EXPECT_EQ(findChild("README.TXT", sub)->comment, nullptr) << "moved to another directory";
    EXPECT_EQ(childNames(catalogRoot).size(), 1u);
}

// With the details of the first reading, a moved file keeps its comment;
// one whose file is gone is counted on the screen and listed in a file.
TEST_F(ReadDisksTest, UpdateCarriesCommentsByIdentityAndCountsTheRest) {
    press("A", Enter, "work", Enter, "N", Esc);
    ASSERT_TRUE(runScreen());
    CatalogNode* v = volume("WORK:");
    setComment(findChild("README.TXT", directoryOf(v, "WORK:")), "will move");
    setComment(findChild("inner.dat", directoryOf(v, "WORK:\\sub")), "gone");
    rename(path("disk/README.TXT").c_str(), path("disk/sub/MOVED.TXT").c_str());
    unlink(path("disk/sub/inner.dat").c_str());
    recordScreensAtWaits();
    press("A", Enter, "work", Enter, "N", "U", " ", Esc);
    ASSERT_TRUE(runScreen());
    std::string message = " 1 COMMENT NOT CARRIED OVER: SEE " + catalogFileName + ".dropped-comments.txt ";
    bool shown = false;
    for (const ScreenSnapshot& screen : screensAtWaits) shown |= screen.rowText(23).find(message) != std::string::npos;
    EXPECT_TRUE(shown);
    std::string listed = readFile(catalogFileName + ".dropped-comments.txt");
    EXPECT_EQ(listed.substr(listed.find('\n') + 1), "WORK\t\\sub\tinner.dat\tgone\n");
    CatalogNode* sub = directoryOf(volume("WORK:"), "WORK:\\sub");
    ASSERT_NE(findChild("MOVED.TXT", sub), nullptr);
    EXPECT_EQ(*findChild("MOVED.TXT", sub)->comment, "will move");
}

TEST_F(ReadDisksTest, TypedPaths) {
    makeDir("disk/UP");
    // A Linux path as typed; an X: form below drive A, found in capitals;
    // Esc in the field reads nothing.
    press("*", Enter, "disk", Enter, "*", Enter, "a:up", Enter, "*", Enter, Esc, Esc);
    EXPECT_TRUE(runScreen());
    EXPECT_EQ(volumeNames(), (std::vector<std::string>{"A:UP:", "disk:"}));
    EXPECT_EQ(volume("disk:")->size, 0);
    EXPECT_EQ(lastVolumeRead, "A:UP");
    EXPECT_NE(directoryOf(volume("disk:"), "disk:\\sub"), nullptr);
}

TEST_F(ReadDisksTest, AltCInTheTypedPathClearsOnlyTheField) {
    press("*", Enter, "some/path", AltC);
    EXPECT_FALSE(runScreen());
    EXPECT_EQ(textAt(4, 10, 3), "┌──");
    EXPECT_EQ(textAt(13, 18, 44), "Enter COMPLETE PATH to be assigned as VOLUME");
    EXPECT_EQ(textAt(15, 13, 44), " -> " + std::string(40, ' '));
    EXPECT_EQ(textAt(16, 10, 3), "│  ");
    EXPECT_EQ(textAt(20, 10, 3), "└──");
}

TEST_F(ReadDisksTest, LongVolumeNamesAreCutInsideTheBox) {
    const std::string dir = "a_rather_long_directory_name_for_testing_the_box_edges";
    makeDir(dir);
    press("*", Enter, dir, Enter, Esc);
    ASSERT_TRUE(runScreen());
    ASSERT_EQ(volumeNames(), std::vector<std::string>{dir + ":"});
    // The frame and what lies right of it stay as they were.
    auto expectFrameIntact = [&](int row) {
        EXPECT_EQ(textAt(row, 67, 14), " │" + std::string(12, ' ')) << row << "\n" << screenDump();
    };

    press("*", Enter, dir, Enter);
    EXPECT_FALSE(runScreen());
    EXPECT_EQ(textAt(12, 13, 54), "Volume a_rather_long_directory_name_fo already exists.");
    EXPECT_EQ(textAt(14, 13, 54), "U: Update a_rather_long_directory_name_for_testing_the");
    EXPECT_EQ(textAt(15, 13, 54), "L: Label diskette in drive a_rather_long_directory_nam");
    for (int row : {11, 12, 13, 14, 15, 16}) expectFrameIntact(row);

    press("*", Enter, dir, Enter, "L");
    EXPECT_FALSE(runScreen());
    EXPECT_EQ(textAt(12, 13, 54), "Current volume label is a_rather_long_directory_name_f");
    EXPECT_EQ(textAt(13, 13, 39), "Enter a new label name or press <ENTER>");
    for (int row : {11, 12, 13, 14}) expectFrameIntact(row);
}

TEST_F(ReadDisksTest, FailuresLeaveTheCatalogAlone) {
    // An unmapped letter, Enter with nothing chosen, a path that is not there.
    press(Enter, "Q", Enter, " ", "*", Enter, "nowhere", Enter, Esc);
    EXPECT_TRUE(runScreen());
    EXPECT_TRUE(volumeNames().empty());
    EXPECT_FALSE(catalogChanged);
    EXPECT_EQ(lastVolumeRead, "<none>");
}

TEST_F(ReadDisksTest, LowBudgetDropsTheVolume) {
    for (int i = 0; i < 200; ++i) writeFile("disk/sub/f" + std::to_string(i), "");
    memoryBudget = memoryInUse + scanReserve + 3000;
    press("A", Enter);
    EXPECT_FALSE(runScreen());
    EXPECT_NE(rowText(23).find("TOO LITTLE MEMORY FOR THIS OPERATION"), std::string::npos) << screenDump();
    press(" ", Esc);
    EXPECT_TRUE(runScreen());
    EXPECT_TRUE(volumeNames().empty());
    EXPECT_FALSE(catalogChanged);
    EXPECT_EQ(lastVolumeRead, "<none>");
}

// A message about the source is closed by a key that is then no command of
// the screen: Enter reads nothing again, Esc does not leave. The menu rows
// come back as they were.
TEST_F(ReadDisksTest, TheKeyThatClosesAMessageIsNoCommand) {
    for (int i = 0; i < 200; ++i) writeFile("disk/sub/f" + std::to_string(i), "");
    const std::string lowMemory = "TOO LITTLE MEMORY FOR THIS OPERATION";
    const std::string unmapped = " NO DIRECTORY OR DEVICE IS MAPPED TO DRIVE Q: ";
    struct Case {
        std::function<void()> choose;  // the keys up to the message
        bool starved;
        std::string message;
    } cases[] = {
        {[] { press("A", Enter); }, true, lowMemory},
        {[] { press("Q", Enter); }, false, unmapped},
        {[] { press("*", Enter, "q:\\sub", Enter); }, false, unmapped},
    };
    const int64_t fullBudget = memoryBudget;
    for (const Case& c : cases) {
        for (const Key& close : {Enter, Esc}) {
            SCOPED_TRACE(c.message + (close.codes == Esc.codes ? " Esc" : " Enter"));
            memoryBudget = c.starved ? memoryInUse + scanReserve + 3000 : fullBudget;
            c.choose();
            ASSERT_FALSE(runScreen());
            EXPECT_NE(rowText(23).find(c.message), std::string::npos) << screenDump();
            c.choose();
            press(close);
            EXPECT_FALSE(runScreen()) << "the closing key left the screen";
            EXPECT_EQ(rowText(23).find(c.message), std::string::npos) << "read again\n" << screenDump();
            EXPECT_EQ(rowText(24).find("press any key"), std::string::npos);
            EXPECT_EQ(textAt(13, 13, 32), "Press A-Z to select source drive");
            EXPECT_TRUE(volumeNames().empty());
            EXPECT_EQ(lastVolumeRead, "<none>");
        }
    }
}

// A plain directory holds no label: Y says so, and the catalog takes the
// name all the same.
TEST_F(ReadDisksTest, LabelForADirectoryIsRefusedAloud) {
    press("A", Enter, "work", Enter, "Y");
    ASSERT_FALSE(runScreen());
    EXPECT_NE(rowText(23).find(" A DIRECTORY CANNOT CARRY A LABEL: THE CATALOG ALONE KEEPS IT "), std::string::npos)
        << screenDump();
    EXPECT_TRUE(volumeNames().empty());
    press("A", Enter, "work", Enter, "Y", Esc);
    EXPECT_FALSE(runScreen()) << "Esc closed the message, not the screen";
    EXPECT_EQ(rowText(23).find("LABEL"), std::string::npos) << screenDump();
    EXPECT_EQ(volumeNames(), std::vector<std::string>{"WORK:"});
    EXPECT_EQ(lastVolumeRead, "WORK");
}

}  // namespace

namespace {

TEST_F(ReadDisksTest, DiskImageAsDriveWithItsLabel) {
    if (access("/usr/sbin/mkfs.fat", X_OK) != 0 || access("/usr/bin/mcopy", X_OK) != 0) GTEST_SKIP();
    writeFile("hello.txt", "hello");
    std::string img = path("floppy.img");
    std::string command = "mkfs.fat -C -n FLOPPY " + img + " 1440 >/dev/null 2>&1 && mcopy -i " + img + " " +
                          path("hello.txt") + " ::HELLO.TXT";
    ASSERT_EQ(std::system(command.c_str()), 0);
    setGivenDrives({{'B', img}});
    press("B", Enter, Esc);
    EXPECT_TRUE(runScreen());
    CatalogNode* v = volume("FLOPPY:");
    ASSERT_NE(v, nullptr) << treeText(catalogRoot);
    EXPECT_GT(v->size, 1000000);
    EXPECT_EQ(childNames(directoryOf(v, "FLOPPY:")), std::vector<std::string>{"HELLO.TXT"});
    // Relabelled through the dialog and written to the image.
    press("B", Enter, "L", "spare", Enter, "Y", Esc);
    EXPECT_TRUE(runScreen());
    EXPECT_NE(volume("SPARE:"), nullptr);
    press("B", Enter, Esc, Esc);
    EXPECT_TRUE(runScreen());
    EXPECT_EQ(lastVolumeRead, "SPARE");
}

// A disk image of two ext4 partitions, ONE and TWO, each holding a file.
TEST_F(ReadDisksTest, ADiskOfSeveralPartitionsListsThemToChooseOne) {
    std::string disk = path("disk.img");
    std::string command = "truncate -s 20M " + disk + " && printf 'label: dos\\nstart=2048, size=16384, " +
                          "type=83\\nstart=18432, size=16384, type=83\\n' | sfdisk -q " + disk;
    for (auto [label, sector] : {std::pair{"ONE", 2048}, {"TWO", 18432}}) {
        std::string part = path(label), tree = path(std::string("tree") + label);
        command += " && mkdir -p " + tree + " && echo x > " + tree + "/in-" + label + ".txt && truncate -s 8M " + part +
                   " && mkfs.ext4 -q -L " + label + " -d " + tree + " " + part + " && dd if=" + part + " of=" + disk +
                   " bs=512 seek=" + std::to_string(sector) + " conv=notrunc status=none";
    }
    ASSERT_EQ(std::system(command.c_str()), 0);
    setGivenDrives({{'B', disk}});
    press("B", Enter);
    EXPECT_FALSE(runScreen());
    EXPECT_EQ(textAt(12, 13, 35), "This disk holds several partitions:");
    EXPECT_EQ(textAt(13, 13, 49), "  No.  Type      Label                       Size");
    EXPECT_EQ(textAt(14, 13, 49), "    1  ext4      ONE                         8.0M");
    EXPECT_EQ(textAt(15, 13, 49), "    2  ext4      TWO                         8.0M");
    EXPECT_EQ(textAt(19, 13, 23), "Read partition number: ");
    EXPECT_EQ(textAt(19, 68, 1), "│");
    EXPECT_EQ(attrAt(14, 13), windowColors());
    // A number not listed is asked again; Esc reads nothing; 2 reads TWO.
    press("B", Enter, "7", Enter, Esc, "B", Enter, "2", Enter, Esc);
    EXPECT_TRUE(runScreen());
    EXPECT_EQ(volumeNames(), std::vector<std::string>{"TWO:"});
    EXPECT_EQ(childNames(directoryOf(volume("TWO:"), "TWO:")), (std::vector<std::string>{"in-TWO.txt", "lost+found"}));
}

// The same disk under another label is asked about after the label
// questions: K keeps both, U updates the catalogued one under the new label
// and keeps its comments, Esc drops the reading.
TEST_F(ReadDisksTest, TheSameDiskUnderAnotherLabelIsAskedAbout) {
    if (access("/usr/sbin/mkfs.fat", X_OK) != 0 || access("/usr/sbin/fatlabel", X_OK) != 0) GTEST_SKIP();
    std::string img = path("stick.img");
    ASSERT_EQ(std::system(("mkfs.fat -C -i 1234ABCD -n HOLIDAY " + img + " 1440 >/dev/null 2>&1").c_str()), 0);
    setGivenDrives({{'B', img}});
    press("B", Enter, Esc);
    ASSERT_TRUE(runScreen());
    setComment(volume("HOLIDAY:"), "summer");
    ASSERT_EQ(std::system(("fatlabel " + img + " BACKUP >/dev/null 2>&1").c_str()), 0);
    press("B", Enter);
    EXPECT_FALSE(runScreen());
    EXPECT_EQ(textAt(12, 13, 40), "This disk is in the catalog as HOLIDAY: ");
    EXPECT_EQ(textAt(13, 13, 26), "(the same serial number). ");
    EXPECT_EQ(textAt(14, 13, 40), "U: Update HOLIDAY:, named BACKUP:       ");
    EXPECT_EQ(textAt(15, 13, 13), "K: Keep both ");
    struct Case {
        const char* key;
        std::vector<std::string> volumes;
    };
    for (const Case& c : {Case{"\x1B", {"HOLIDAY:"}}, Case{"U", {"BACKUP:"}}}) {
        press("B", Enter, c.key, Esc);
        ASSERT_TRUE(runScreen());
        EXPECT_EQ(volumeNames(), c.volumes) << c.key;
    }
    EXPECT_EQ(*volume("BACKUP:")->comment, "summer");
    ASSERT_EQ(std::system(("fatlabel " + img + " THIRD >/dev/null 2>&1").c_str()), 0);
    press("B", Enter, "K", Esc);
    ASSERT_TRUE(runScreen());
    EXPECT_EQ(volumeNames(), (std::vector<std::string>{"BACKUP:", "THIRD:"}));
}

// "+" switches media details for the session; the line saying so shows
// only while they are on, and a reading then records them.
TEST_F(ReadDisksTest, PlusSwitchesMediaDetailsForTheSession) {
    press("+");
    EXPECT_FALSE(runScreen());
    EXPECT_TRUE(mediaDetailsWanted);
    EXPECT_EQ(textAt(16, 20, 41), "      Reading Media Details (+ turns off)");
    EXPECT_EQ(attrAt(16, 30), attrAt(17, 30));
    press("+");  // the setting lasts for the session: this turns it off
    EXPECT_FALSE(runScreen());
    EXPECT_FALSE(mediaDetailsWanted);
    EXPECT_EQ(textAt(16, 13, 53), std::string(53, ' '));

    press("+", "A", Enter, Enter, "N", Esc);
    EXPECT_TRUE(runScreen());
    EXPECT_TRUE(mediaDetailsWanted);
    CatalogNode* v = volume("DISK1:");
    ASSERT_NE(v, nullptr);
    const CatalogNode* readme = nullptr;
    for (const CatalogNode* h = v->firstChild; h; h = h->next)
        for (const CatalogNode* e = h->firstChild; e; e = e->next)
            if (e->name == "README.TXT") readme = e;
    ASSERT_NE(readme, nullptr);
    std::optional<MediaDetails> d = mediaDetailsOf(readme);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->mime, "text/plain");
}

// "#" steps the session's checksums through off, sample and full; the line
// saying so shows only while they are taken, and a reading then stores them.
TEST_F(ReadDisksTest, HashKeyStepsTheSessionsChecksumsAndAReadTakesThem) {
    const struct {
        HashMode mode;
        const char* line;
    } steps[] = {
        {HashMode::sample, "      Checksums: sample (# for full)"},
        {HashMode::full, "      Checksums: full (# turns off) "},
        {HashMode::off, "                                    "},
    };
    for (const auto& step : steps) {
        press("#");
        EXPECT_FALSE(runScreen());
        EXPECT_EQ(readHashMode, step.mode);
        EXPECT_EQ(textAt(12, 20, 36), step.line);
        EXPECT_EQ(attrAt(12, 30), attrAt(17, 30));
    }
    EXPECT_EQ(textAt(12, 13, 54), std::string(54, ' '));

    press("#", "#", "A", Enter, Enter, "N", Esc);
    EXPECT_TRUE(runScreen());
    CatalogNode* v = volume("DISK1:");
    ASSERT_NE(v, nullptr);
    const CatalogNode* readme = nullptr;
    for (const CatalogNode* h = v->firstChild; h; h = h->next)
        for (const CatalogNode* e = h->firstChild; e; e = e->next)
            if (e->name == "README.TXT") readme = e;
    ASSERT_NE(readme, nullptr);
    ContentHash hash = checksumOf(detailFields(readme, DetailTable::checksums));
    EXPECT_EQ(hash.kind, HashMode::full);
    // XXH3-128 of 1536 bytes of "r", as `xxhsum -H2` gives it.
    EXPECT_EQ(hash.hex(), "0a5d479ad42143e81136db234bf4b2b2");
}

std::vector<DeviceError> boxAsked;
DeviceAnswer boxAnswer = DeviceAnswer::fail;
DeviceAnswer answerInTheBox(const DeviceError& error) {
    boxAsked.push_back(error);
    return boxAnswer;
}

// A read error inside a file being hashed goes to the error box: Retry
// reads it again and the checksum is taken; Fail, and Ignore (which cannot
// stand in for a read), keep none and say why.
TEST_F(ReadDisksTest, AReadErrorInsideAHashedFileGoesToTheErrorBox) {
    const struct {
        DeviceAnswer answer;
        const char* field;
        const char* value;
    } cases[] = {
        {DeviceAnswer::retry, "xxh3-128", "0a5d479ad42143e81136db234bf4b2b2"},
        {DeviceAnswer::fail, "unreadable", "read error: Input/output error"},
        {DeviceAnswer::ignore, "unreadable", "read error: Input/output error"},
    };
    readHashMode = HashMode::full;
    hashErrorsAnswered = true;
    deviceErrorHandler = answerInTheBox;
    for (const auto& c : cases) {
        boxAsked.clear();
        boxAnswer = c.answer;
        failNextOperationOn("README.TXT", EIO, 2);  // the open, then the first read
        CatalogNode* v = readPath(path("disk"));
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(boxAsked.size(), 1u);
        EXPECT_EQ(boxAsked[0].err, EIO);
        EXPECT_NE(boxAsked[0].path.find("README.TXT"), std::string::npos);
        const CatalogNode* readme = nullptr;
        for (const CatalogNode* h = v->firstChild; h; h = h->next)
            for (const CatalogNode* e = h->firstChild; e; e = e->next)
                if (e->name == "README.TXT") readme = e;
        ASSERT_NE(readme, nullptr);
        EXPECT_EQ(detailFields(readme, DetailTable::checksums), (std::vector<DetailField>{{c.field, c.value}}));
    }
    deviceErrorHandler = nullptr;
    failNextOperationOn("", 0);
}

// "=" reads the chosen source again with the catalog's checksums and lists
// each file's state; the list scrolls and prints, and the catalog stays as
// it was.
TEST_F(ReadDisksTest, VerifyKeyListsWhatChangedAndPrintsItLeavingTheCatalogAlone) {
    press("A", "=", "NOPE", Enter);
    EXPECT_FALSE(runScreen());
    EXPECT_NE(rowText(23).find("VOLUME NOPE IS NOT IN THE CATALOG"), std::string::npos) << screenDump();
    EXPECT_EQ(catalogRoot->firstChild, nullptr);

    press("#", "#", "A", Enter, Enter, "N", Esc);
    ASSERT_TRUE(runScreen());
    std::string catalogued = treeText(catalogRoot);
    writeFile("disk/README.TXT", std::string(1535, 'r') + "R");  // a byte flipped, the time kept
    setModified(path("disk/README.TXT"), localNoon(1990, 5, 7));
    ASSERT_EQ(unlink(path("disk/sub/inner.dat").c_str()), 0);
    writeFile("disk/new.txt", "new");
    readHashMode = HashMode::off;  // the catalog's kind of checksum is taken all the same
    catalogChanged = false;

    press("A", "=", "DISK1", Enter);
    EXPECT_FALSE(runScreen());
    EXPECT_EQ(rowText(1), padRight(" Verify DISK1: unchanged 0, changed 0, missing 1, new 1, DAMAGED 1", 80));
    EXPECT_EQ(rowText(3), padRight("  Status     Path", 80));
    // Catalog order: the subdirectory's holder comes first.
    EXPECT_EQ(rowText(4), padRight("  missing    \\sub\\inner.dat", 80)) << screenDump();
    EXPECT_EQ(rowText(5), padRight("  DAMAGED    \\README.TXT", 80));
    EXPECT_EQ(rowText(6), padRight("  new        \\new.txt", 80));
    EXPECT_EQ(attrAt(4, 5), colorPair(screenBackground, menuHighlights));
    EXPECT_EQ(attrAt(6, 5), screenColors());
    EXPECT_EQ(textAt(24, 65, 13), "<ESC> to exit");

    setPrinterDestination(path("printer.out"));
    press("A", "=", "DISK1", Enter, "p", " ", Esc, Esc);
    EXPECT_TRUE(runScreen());
    EXPECT_EQ(readFile("printer.out"),
              "Verify DISK1: unchanged 0, changed 0, missing 1, new 1, DAMAGED 1\r\n\r\n"
              "  missing    \\sub\\inner.dat\r\n"
              "  DAMAGED    \\README.TXT\r\n"
              "  new        \\new.txt\r\n\f");
    EXPECT_EQ(treeText(catalogRoot), catalogued);
    EXPECT_FALSE(catalogChanged);
    EXPECT_EQ(readHashMode, HashMode::off);
    EXPECT_EQ(lastVolumeRead, "DISK1");
}

}  // namespace

namespace {

// Esc typed once the walk has begun asks whether to stop: N reads on, Y
// drops what was read and leaves the catalog as it was.
TEST_F(ReadDisksTest, EscDuringAReadAsksAndStoppingLeavesTheCatalogAsItWas) {
    press("A", Enter, Enter, "N", Esc);  // DISK1 catalogued once
    ASSERT_TRUE(runScreen());
    ASSERT_EQ(volumeNames(), std::vector<std::string>{"DISK1:"});
    static bool escArmed;
    static std::vector<std::string> rows17, rows23;  // at each wait for a key
    watchKeyReads([](bool wait) {
        if (wait) {
            rows17.push_back(gridRowText(17));
            rows23.push_back(gridRowText(23));
        } else if (escArmed) {  // the first look for typed keys is the walk's
            queueKey(keyEsc);
            escArmed = false;
        }
    });
    struct Case {
        std::vector<std::string> keys;  // after A and Enter
        std::vector<std::string> volumes;
        bool changed;
    } cases[] = {
        {{"Y", " ", "\x1b"}, {"DISK1:"}, false},
        {{"N", "\r", "N", "\x1b"}, {"DISK1:", "DISK2:"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys[0]);
        catalogChanged = false;
        rows17.clear();
        rows23.clear();
        escArmed = true;
        press("A", Enter);
        for (const std::string& k : c.keys) press(k);
        ASSERT_TRUE(runScreen()) << screenDump();
        EXPECT_FALSE(escArmed) << "the walk looked for keys";
        ASSERT_GE(rows17.size(), 3u);
        EXPECT_EQ(textMid(rows17[2], 12, 40), "Stop reading and drop this volume? (Y/N)");
        if (!c.changed) {
            ASSERT_GE(rows23.size(), 4u);
            EXPECT_NE(rows23[3].find("READING STOPPED: THE CATALOG IS AS IT WAS"), std::string::npos) << rows23[3];
        }
        EXPECT_EQ(volumeNames(), c.volumes);
        EXPECT_EQ(catalogChanged, c.changed);
    }
}

// The figures of a reading under the Volume line: entries, bytes, the rate
// once a second has passed, and the time left for a medium of known size.
TEST_F(ReadDisksTest, TheProgressOfAReadShowsInTheBox) {
    struct Case {
        WorkProgress progress;
        const char* read;
        const char* left;
    } cases[] = {
        {{1, 0, -1, 0.1}, "Read     : 1 entry, 0", ""},
        {{12345, 1288490189, -1, 0.5}, "Read     : 12345 entries, 1.2G", ""},
        {{12345, 1288490189, -1, 10}, "Read     : 12345 entries, 1.2G, 123M/s", ""},
        {{12345, 1073741824, 3 * 1073741824.0, 8},
         "Read     : 12345 entries, 1.0G, 128M/s",
         "Estimate : about 0:16 left"},
        {{9, 2e9, 1e9, 60}, "Read     : 9 entries, 1.9G, 32M/s", "Estimate : almost done"},
        {{9, 1e12, 1e13, 1}, "Read     : 9 entries, 931G, 931G/s", "Estimate : about 0:09 left"},
        {{9, 1e6, 1e13, 1}, "Read     : 9 entries, 977K, 977K/s", "Estimate : about 2777:46:39 left"},
    };
    for (const Case& c : cases) {
        noteProgress(c.progress);
        EXPECT_EQ(textAt(18, 13, 54), padRight(c.read, 54));
        EXPECT_EQ(textAt(19, 13, 54), padRight(c.left, 54));
        EXPECT_EQ(textAt(18, 67, 1), " ") << "inside the box";
    }
}

}  // namespace
