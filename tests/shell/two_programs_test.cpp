// Two programs on one catalog file: the interactive program's lock, the
// guard against saving over a file another program changed, and the merge.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "base/settings.h"
#include "catalog/catalog_journal.h"
#include "catalog/catalog_lock.h"
#include "catalog/catalog_tree.h"
#include "catalog/volume_update.h"
#include "dialogs/read_disks_screen.h"
#include "dialogs/volume_labels.h"
#include "harness.h"
#include "shell/main_menu.h"

namespace {

// WORK: with LETTER.TXT and README.DOC (commented), and HOME: with NOTES.TXT.
const std::string twoVolumes =
    "24        0 0 FTTHOME:\r\n"
    "0        0 0 TFT\r\nHOME:\r\n"
    "32        1 0 FFFNOTES.TXT\r\n"
    "24        0 0 FFTWORK:\r\n"
    "0        0 0 TFT\r\nWORK:\r\n"
    "32        2 0 FTFLETTER.TXT\r\n"
    "32        3 0 TFFREADME.DOC\r\nfirst version\r\n";

class TwoProgramsTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        recordScreensAtWaits();
        settings.defaultCatalog = "CATALOG.CAT";
        writeFile("CATALOG.CAT", twoVolumes);
    }
    void TearDown() override {
        EXPECT_EQ(scriptedKeysLeft(), 0) << "keys never read";
        for (int fd : heldByOthers) ::close(fd);
        ProgramTest::TearDown();
    }
    // One main-menu command with its keys.
    template <class... Keys>
    void command(const Keys&... keys) {
        press(keys...);
        EXPECT_FALSE(mainMenuPass());
    }
    void load(const std::string& name = "") { command("R", name, Enter); }
    // The other program saves: a new file renamed over the name.
    void otherSaves(const std::string& text, const std::string& name = "CATALOG.CAT") {
        writeFile("other.tmp", text);
        std::filesystem::rename(path("other.tmp"), path(name));
    }
    // In the browser's list of every entry (HOME's then WORK's, by name):
    // the comment of the one down rows from the top.
    void ourComment(int down, const std::string& text) {
        press("V");
        for (int i = 0; i < down; ++i) press(Down);
        command("C", text, Enter, Esc);
    }
    template <class... Keys>
    void save(const Keys&... answers) {
        command("W", Enter, answers...);
    }
    // Back to no catalog, for the next case of a table.
    void startAgain() {
        newCatalog();
        releaseHeldCatalog();
        writeFile("CATALOG.CAT", twoVolumes);
    }
    int lockedBy(int operation, const std::string& name = "CATALOG.CAT") {
        int fd = ::open(path(name).c_str(), O_RDONLY);
        if (fd < 0) return -1;
        if (::flock(fd, operation | LOCK_NB) == 0) return heldByOthers.push_back(fd), fd;
        ::close(fd);
        return -1;
    }
    bool anyScreenShows(const std::string& text) const {
        for (const ScreenSnapshot& s : screensAtWaits)
            for (const std::string& row : s.text)
                if (row.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<int> heldByOthers;
};

const std::string theirsWithNewComment = [] {
    std::string text = twoVolumes;
    text.replace(text.find("first version"), 13, "their version");
    return text;
}();
// The other program commented LETTER.TXT.
const std::string theirsWithLetterComment = [] {
    std::string text = twoVolumes;
    text.replace(text.find("FTFLETTER.TXT"), 13, "TTFLETTER.TXT\r\ntheir version");
    return text;
}();
// The other program read a volume NEW: too.
const std::string theirsWithNewVolume = "24        0 0 FTFNEW:\r\n" + theirsWithNewComment;

TEST_F(TwoProgramsTest, MergeKeepsTheCommentsOfBoth) {
    load();
    ourComment(1, "ours");  // LETTER.TXT
    otherSaves(theirsWithNewVolume);
    save(ch('M'));
    std::string file = readFile("CATALOG.CAT");
    EXPECT_NE(file.find("TTFLETTER.TXT\r\nours\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("README.DOC\r\ntheir version\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("NEW:"), std::string::npos) << file;
    EXPECT_FALSE(catalogChanged);
    // The tree is the merge, and the next save finds nothing changed.
    save();
    EXPECT_EQ(readFile("CATALOG.CAT"), file);
}

// Overwrite replaces the other program's file; Esc leaves it and keeps ours.
TEST_F(TwoProgramsTest, OverwriteAndCancelStayAsChoices) {
    for (bool overwrite : {true, false}) {
        load();
        ourComment(1, "ours");
        otherSaves(theirsWithNewComment);
        save(overwrite ? ch('O') : Esc);
        std::string file = readFile("CATALOG.CAT");
        EXPECT_EQ(file.find("their version") == std::string::npos, overwrite) << file;
        EXPECT_EQ(file.find("ours") != std::string::npos, overwrite) << file;
        EXPECT_EQ(catalogChanged, !overwrite);
        EXPECT_TRUE(anyScreenShows("Merge, Overwrite or Esc? (M/O)"));
        startAgain();
    }
}

// Where both changed one comment the user chooses; Esc there saves nothing.
TEST_F(TwoProgramsTest, BothChangedOneCommentTheUserChooses) {
    struct Case {
        Key choice;
        std::string kept;
        bool saved;
    };
    for (const Case& c :
         {Case{ch('O'), "ours", true}, Case{ch('T'), "their version", true}, Case{Esc, "their version", false}}) {
        load();
        ourComment(1, "ours");  // LETTER.TXT
        otherSaves(theirsWithLetterComment);
        screensAtWaits.clear();
        save(ch('M'), c.choice);
        std::string file = readFile("CATALOG.CAT");
        EXPECT_NE(file.find("LETTER.TXT\r\n" + c.kept + "\r\n"), std::string::npos) << file;
        EXPECT_TRUE(anyScreenShows("Ours:   ours"));
        EXPECT_TRUE(anyScreenShows("Theirs: their version"));
        EXPECT_TRUE(anyScreenShows("WORK:\\LETTER.TXT"));
        EXPECT_EQ(catalogChanged, !c.saved);
        startAgain();
    }
}

// A volume as a read makes it, before it enters the catalog.
CatalogNode* readVolumeNode(const std::string& label, std::initializer_list<std::string> names) {
    CatalogNode* volume = newNode(label + ":");
    volume->attr = attrVolume | attrDirectory;
    CatalogNode* dir = newNode();
    setComment(dir, "");
    insertChild(dir, volume);
    for (const std::string& name : names) {
        CatalogNode* e = newNode(name);
        e->attr = attrArchive;
        insertChild(e, dir);
    }
    return volume;
}

TEST_F(TwoProgramsTest, ErasedEntriesDeletedAndReadVolumesAreReplayed) {
    load();
    command("V", Down, "E", "Y", Esc);  // LETTER.TXT
    command("D", "D", "Y", Esc);        // HOME:
    insertReadVolume(readVolumeNode("STICK", {"PHOTO.JPG"}));
    otherSaves(theirsWithNewVolume);
    save(ch('M'));
    std::string file = readFile("CATALOG.CAT");
    EXPECT_EQ(file.find("LETTER.TXT"), std::string::npos) << file;
    EXPECT_EQ(file.find("HOME:"), std::string::npos) << file;
    EXPECT_NE(file.find("PHOTO.JPG"), std::string::npos) << file;
    EXPECT_NE(file.find("NEW:"), std::string::npos) << file;
    EXPECT_NE(file.find("README.DOC\r\ntheir version\r\n"), std::string::npos) << file;
}

TEST_F(TwoProgramsTest, AVolumeUpdatedHereKeepsTheOtherProgramsComments) {
    load();
    CatalogNode* again = readVolumeNode("WORK", {"LETTER.TXT", "README.DOC", "EXTRA.TXT"});
    updateVolume(again);
    insertReadVolume(again);
    otherSaves(theirsWithNewComment);
    save(ch('M'));
    std::string file = readFile("CATALOG.CAT");
    EXPECT_NE(file.find("EXTRA.TXT"), std::string::npos) << file;
    EXPECT_NE(file.find("README.DOC\r\ntheir version\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("NOTES.TXT"), std::string::npos) << file;
}

// The guard looks at the file, whatever name the save is given.
TEST_F(TwoProgramsTest, TheGuardComparesTheFileNotTheName) {
    struct Case {
        const char* what;
        std::string typed;
        std::function<void()> other;
        bool asks;
    };
    const Case cases[] = {
        {"another spelling", "./CATALOG.CAT", [this] { otherSaves(theirsWithNewComment); }, true},
        {"written in place", "",
         [this] {
             // Same file, new content and time.
             std::filesystem::last_write_time(path("CATALOG.CAT"),
                                              std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
         },
         true},
        {"through a link", "link.cat",
         [this] {
             std::filesystem::create_symlink("CATALOG.CAT", path("link.cat"));
             otherSaves(theirsWithNewComment);
         },
         true},
        {"an unrelated file", "other.cat", [this] { writeFile("other.cat", ""); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load();
        ourComment(1, "ours");
        c.other();
        std::string before = readFile(c.typed.empty() ? "CATALOG.CAT" : c.typed);
        screensAtWaits.clear();
        if (c.asks)
            command("W", c.typed, Enter, Esc);
        else
            command("W", c.typed, Enter, "Y");  // a file it did not load: asked, Y replaces it
        EXPECT_EQ(anyScreenShows("Changed by another program since loaded."), c.asks);
        EXPECT_EQ(readFile(c.typed.empty() ? "CATALOG.CAT" : c.typed) == before, c.asks);
        startAgain();
        std::filesystem::remove(path("link.cat"));
    }
}

TEST_F(TwoProgramsTest, ACatalogCreatedSinceItWasFoundMissingIsGuarded) {
    std::filesystem::remove(path("CATALOG.CAT"));
    command("R", Enter, "Y");  // New File?
    insertReadVolume(readVolumeNode("STICK", {"PHOTO.JPG"}));
    otherSaves("24        0 0 FFFNEW:\r\n");
    save(ch('M'));
    std::string file = readFile("CATALOG.CAT");
    EXPECT_NE(file.find("NEW:"), std::string::npos) << file;
    EXPECT_NE(file.find("PHOTO.JPG"), std::string::npos) << file;
}

TEST_F(TwoProgramsTest, TheBrowsersSaveOffersOnlyToOverwrite) {
    for (bool overwrite : {false, true}) {
        load();
        ourComment(1, "ours");
        otherSaves(theirsWithNewComment);
        screensAtWaits.clear();
        command("V", "W", Enter, overwrite ? "Y" : "N", Esc);
        EXPECT_TRUE(anyScreenShows("Overwrite it? (Y/N)  W in main menu merges"));
        EXPECT_EQ(readFile("CATALOG.CAT").find("ours") != std::string::npos, overwrite);
        startAgain();
    }
}

TEST_F(TwoProgramsTest, LoadingACatalogAnotherNeloxHoldsSaysSo) {
    for (bool other : {false, true}) {
        if (other) { ASSERT_GE(lockedBy(LOCK_SH), 0); }
        screensAtWaits.clear();
        press("R", Enter);
        if (other) press(" ");
        EXPECT_FALSE(mainMenuPass());
        EXPECT_EQ(anyScreenShows("CATALOG FILE ALSO LOADED IN ANOTHER NELOX"), other);
        ASSERT_NE(catalogRoot->firstChild, nullptr);
        startAgain();
    }
}

// The interactive lock is shared (a second interactive program loads the
// catalog too) and keeps writers out.
TEST_F(TwoProgramsTest, TheInteractiveLockIsSharedAndKeepsWritersOut) {
    load();
    EXPECT_GE(lockedBy(LOCK_SH), 0);
    EXPECT_LT(lockedBy(LOCK_EX), 0);
    for (int fd : heldByOthers) ::close(fd);
    heldByOthers.clear();
}

// Loading another catalog, or none, lets go of the one loaded before.
TEST_F(TwoProgramsTest, LoadingAnotherCatalogReleasesTheFirst) {
    writeFile("OTHER.CAT", twoVolumes);
    struct Case {
        const char* what;
        std::function<void()> then;
    };
    const Case cases[] = {
        {"another catalog", [this] { load("OTHER.CAT"); }},
        {"a new file", [this] { command("R", "NEW.CAT", Enter, "Y"); }},
        {"Esc in the load", [this] { command("R", Esc); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load();
        ASSERT_LT(lockedBy(LOCK_EX), 0);
        c.then();
        int fd = lockedBy(LOCK_EX);
        EXPECT_GE(fd, 0);
        for (int held : heldByOthers) ::close(held);
        heldByOthers.clear();
        startAgain();
    }
}

}  // namespace
