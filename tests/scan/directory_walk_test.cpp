#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <random>

#include "base/memory.h"
#include "base/settings.h"
#include "catalog/entry_details.h"
#include "scan/directory_walk.h"
#include "scan_fixture.h"

namespace {

class WalkTest : public ScanTest {};

TEST_F(WalkTest, EntriesCarryAttributesSizesAndDates) {
    makeDir("disk/sub");
    writeFile("disk/README.TXT", std::string(1536, 'x'));
    writeFile("disk/.hidden", "");
    writeFile("disk/ro.txt", "abc");
    chmod(path("disk/ro.txt").c_str(), 0444);
    ASSERT_EQ(symlink("README.TXT", path("disk/link").c_str()), 0);
    ASSERT_EQ(mkfifo(path("disk/fifo").c_str(), 0600), 0);
    writeFile("disk/sub/inner.dat", "12345");
    setModified(path("disk/README.TXT"), localNoon(1990, 5, 7));
    setModified(path("disk/.hidden"), localNoon(1970, 1, 2));
    setModified(path("disk/ro.txt"), localNoon(2200, 6, 1));
    setModified(path("disk/link"), localNoon(1988, 12, 1));
    setModified(path("disk/sub/inner.dat"), localNoon(2044, 1, 1));
    setModified(path("disk/sub"), localNoon(1990, 5, 7));

    CatalogNode* v = readPath("disk");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->name, "disk:");
    EXPECT_EQ(v->attr, 0x18);
    EXPECT_EQ(v->size, 0);
    // Directory nodes newest first; entries in name order; the FIFO left out;
    // the link catalogued as a file that holds nothing (its target is a
    // detail); dates clamped to 1980-2107.
    EXPECT_EQ(treeText(v),
              "|0|0|0|\\sub\n"
              "  inner.dat|32|5|-32735|<none>\n"
              "|0|0|0|\n"
              "  .hidden|34|0|33|<none>\n"
              "  README.TXT|32|1536|5287|<none>\n"
              "  link|32|0|4481|<none>\n"
              "  ro.txt|33|3|-97|<none>\n"
              "  sub|16|-1|5287|<none>\n");

    // What the record cannot hold is in the details: the link's target, the
    // whole times on either side of the record's range, and the disk.
    auto details = [&](const char* dir, const char* name) {
        return entryDetails(findChild(name, directoryOf(v, dir)));
    };
    auto link = details("", "link");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->facts.kind, EntryKind::link);
    EXPECT_EQ(link->facts.linkTarget, "README.TXT");
    EXPECT_EQ(details("", ".hidden")->facts.mtimeSeconds, localNoon(1970, 1, 2));
    EXPECT_EQ(details("", "ro.txt")->facts.mtimeSeconds, localNoon(2200, 6, 1));
    EXPECT_EQ(details("", "ro.txt")->facts.mode & 0777, 0444u);
    EXPECT_EQ(details("", "sub")->facts.kind, EntryKind::directory);
    EXPECT_EQ(details("\\sub", "inner.dat")->size, 5u);
    auto disk = volumeDetails(v);
    ASSERT_TRUE(disk);
    EXPECT_NE(disk->fileSystem, "");
    EXPECT_GT(disk->capacity, 0u);
    EXPECT_EQ(disk->readFrom.substr(0, path("disk").size()), path("disk"));
}

TEST_F(WalkTest, LargeSizesStayPositive) {
    makeDir("disk");
    int fd = open(path("disk/big").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_EQ(ftruncate(fd, 5368709120LL), 0);  // sparse, 5 GiB
    close(fd);
    fd = open(path("disk/top").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_EQ(ftruncate(fd, 0x80000001LL), 0);
    close(fd);
    CatalogNode* v = readPath("disk");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(findChild("big", v->firstChild)->size, 5368709120.0);
    EXPECT_EQ(findChild("top", v->firstChild)->size, 2147483649.0);
}

TEST_F(WalkTest, NamesWithControlsAreStoredVisiblyAndOpenedByTheirRawName) {
    makeDir("disk");
    std::string odd = "d\ne";
    ASSERT_EQ(mkdir(path("disk/" + odd).c_str(), 0755), 0);
    writeFile("disk/" + odd + "/in\x1b[31m", "1");
    writeFile("disk/caf\xe9", "22");
    CatalogNode* v = readPath("disk");
    ASSERT_NE(v, nullptr);
    CatalogNode* sub = directoryOf(v, "\\d?e");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(childNames(sub), std::vector<std::string>{"in?[31m"});
    CatalogNode* top = directoryOf(v, "");
    EXPECT_EQ(childNames(top), (std::vector<std::string>{"caf\u00e9", "d?e"}));
}

TEST_F(WalkTest, UnreadableDirectoryIsCataloguedButNotWalked) {
    makeDir("disk/closed");
    makeDir("disk/open");
    writeFile("disk/closed/secret", "s");
    writeFile("disk/open/plain", "p");
    chmod(path("disk/closed").c_str(), 0);
    auto check = [&] {
        CatalogNode* v = readPath("disk");
        return v && findChild("closed", directoryOf(v, "")) && !directoryOf(v, "\\closed") && directoryOf(v, "\\open");
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(check());
        return;
    }
    // Root reads everything: look as an ordinary user would.
    chmod(dir.c_str(), 0755);
    EXPECT_EXIT(
        {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
            _exit(check() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

struct MaskCase {
    const char* what;
    bool excludeActive, includeActive;
    const char* exclude;
    const char* include;
    std::vector<std::string> expected;  // the root directory's entries
};

TEST_F(WalkTest, MasksFilterFilesButNeverDirectories) {
    const MaskCase cases[] = {
        {"no masks", false, false, "*.BAK", "*.TXT", {"A.TXT", "SUB", "b.txt", "x.bak"}},
        {"exclude", true, false, "*.BAK", "*.TXT", {"A.TXT", "SUB", "b.txt"}},
        {"include decides alone", true, true, "*.BAK", "*.BAK", {"SUB", "x.bak"}},
        {"include only", false, true, "*.BAK", "*.TXT", {"A.TXT", "SUB", "b.txt"}},
        {"blank masks", true, true, "            ", "            ", {"SUB"}},
    };
    makeDir("disk/SUB");
    writeFile("disk/A.TXT", "");
    writeFile("disk/b.txt", "");
    writeFile("disk/x.bak", "");
    writeFile("disk/SUB/deep.bak", "");
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.what);
        settings.excludeActive = c.excludeActive;
        settings.includeActive = c.includeActive;
        settings.excludeMasks[1] = c.exclude;
        settings.includeMasks[1] = c.include;
        for (int i = 2; i <= 9; ++i) settings.includeMasks[i] = settings.excludeMasks[i] = std::string(12, ' ');
        CatalogNode* v = readPath("disk");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(childNames(directoryOf(v, "")), c.expected);
        EXPECT_NE(directoryOf(v, "\\SUB"), nullptr) << "subdirectories are walked whatever the masks";
    }
}

// Masks typed in one script's case match names in the other, and a name
// stored decomposed matches a mask typed composed.
TEST_F(WalkTest, MasksFoldCaseAndAccentsOfEveryScript) {
    const MaskCase cases[] = {
        {"include", false, true, "", "ФОТО*", {"Фото1.jpg", "фото2.JPG"}},
        {"exclude", true, false, "ÉTÉ.TXT", "", {"other.txt", "Фото1.jpg", "фото2.JPG"}},
    };
    makeDir("disk");
    for (const char* name : {"Фото1.jpg", "фото2.JPG", "e\u0301te\u0301.txt", "other.txt"})
        writeFile(std::string("disk/") + name, "");
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.what);
        settings.excludeActive = c.excludeActive;
        settings.includeActive = c.includeActive;
        settings.excludeMasks[1] = c.exclude;
        settings.includeMasks[1] = c.include;
        for (int i = 2; i <= 9; ++i) settings.includeMasks[i] = settings.excludeMasks[i] = std::string(12, ' ');
        CatalogNode* v = readPath("disk");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(childNames(directoryOf(v, "")), c.expected);
    }
}

TEST_F(WalkTest, LowMemoryDropsTheVolume) {
    makeDir("disk/a");
    for (int i = 0; i < 100; ++i) writeFile("disk/a/f" + std::to_string(i), "");
    int64_t before = memoryInUse;
    memoryBudget = memoryInUse + scanReserve + 2000;
    press(" ");
    recordScreensAtWaits();
    EXPECT_EQ(readPath("disk"), nullptr);
    EXPECT_EQ(lastRead, VolumeRead::outOfMemory);
    // The walk only reports it (the Update screen says so): no wait, no key taken.
    EXPECT_TRUE(screensAtWaits.empty());
    EXPECT_EQ(scriptedKeysLeft(), 1);
    EXPECT_EQ(memoryInUse, before);
}

TEST_F(WalkTest, MissingSourceFailsQuietly) {
    EXPECT_EQ(readPath("no-such-dir"), nullptr);
    pathSource = false;
    CatalogNode* node = newNode();
    EXPECT_EQ(readVolume(node, "Q"), VolumeRead::unreadable);  // a letter that maps to nothing
    freeDetachedSubtree(node);
    EXPECT_EQ(rowText(23).find("TOO LITTLE"), std::string::npos);
}

TEST(LinkInNameOrder, GivesTheOrderOfRepeatedInsertion) {
    std::mt19937 random(7);
    const char* pool[] = {"", "A", "B", "a", "AB", "A.TXT", "Z", "\u00e9", "?"};
    for (int round = 0; round < 200; ++round) {
        NodeOwner one(newNode()), two(newNode());
        size_t count = random() % 12;
        std::vector<CatalogNode*> a, b;
        for (size_t i = 0; i < count; ++i) {
            const char* name = pool[random() % 9];
            a.push_back(newNode(name));
            b.push_back(newNode(name));
        }
        for (CatalogNode* n : a) insertChild(n, one.get());
        linkInNameOrder(b, two.get());
        auto place = [](const std::vector<CatalogNode*>& made, const CatalogNode* n) {
            return size_t(std::find(made.begin(), made.end(), n) - made.begin());
        };
        std::vector<size_t> orderA, orderB;
        for (CatalogNode* n = one->firstChild; n; n = n->next) orderA.push_back(place(a, n));
        for (CatalogNode* n = two->firstChild; n; n = n->next) {
            orderB.push_back(place(b, n));
            EXPECT_EQ(n->parent, two.get());
        }
        ASSERT_EQ(orderA, orderB);
    }
}

}  // namespace
