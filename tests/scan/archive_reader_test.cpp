#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>

#include "base/settings.h"
#include "base/text.h"
#include "platform/file_io.h"
#include "scan/archive_reader.h"
#include "scan/directory_walk.h"
#include "scan_fixture.h"

namespace {

class ArchiveTest : public ScanTest {
protected:
    // Reads a disk holding one file X.ARC with these bytes.
    CatalogNode* readArchiveBytes(const std::string& bytes) {
        makeDir("disk");
        writeFile("disk/X.ARC", bytes);
        return readPath("disk");
    }
    // "NAME size date" of each member of the archive node, in list order.
    std::vector<std::string> members(CatalogNode* v, std::string_view location = "\\X.ARC") {
        std::vector<std::string> out;
        CatalogNode* archive = directoryOf(v, location);
        if (!archive) return {"<no archive node>"};
        for (CatalogNode* m = archive->firstChild; m; m = m->next) {
            EXPECT_EQ(m->attr, 0);
            out.push_back(m->name + " " + std::to_string(int64_t(m->size)) + " " + std::to_string(m->date));
        }
        return out;
    }
    bool corrupted(CatalogNode* v, std::string_view name = "X.ARC") {
        CatalogNode* entry = findChild(name, directoryOf(v, ""));
        EXPECT_NE(entry, nullptr);
        return entry && entry->comment && *entry->comment == corruptedArchiveText;
    }
};

struct ArchiveCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> members;
    bool corrupted;
};

TEST_F(ArchiveTest, HeaderChainsWholeAndDamaged) {
    std::string one = arcMember("ONE.TXT", "abcde", 5287, 11);
    std::string two = arcMember("TWO.COM", "zz", 4481, 2);
    const std::vector<std::string> both = {"ONE.TXT 11 5287", "TWO.COM 2 4481"};
    const ArchiveCase cases[] = {
        {"two members", two + one + arcEnd(), both, false},
        {"end header only", arcEnd(), {}, false},
        {"zero length", "", {}, true},
        {"first byte not 1Ah", "hello world", {}, true},
        {"lone marker", "\x1a", {}, true},
        {"no end header", one + two, both, true},
        {"cut inside a header", one + two.substr(0, 10), {"ONE.TXT 11 5287"}, true},
        {"size past the end",
         one + arcMember("BIG", "", 1, 1).replace(15, 4, "\xff\xff\xff\x7f") + arcEnd(),
         {"BIG 1 1", "ONE.TXT 11 5287"},
         true},
        {"garbage after a member", one + "junk", {"ONE.TXT 11 5287"}, true},
        {"name without its zero", arcMember("ABCDEFGHIJKLM", "", 1, 7) + arcEnd(), {"ABCDEFGHIJKL 7 1"}, false},
        {"signed original size", arcMember("NEG", "", 1, 0xFFFFFFFF) + arcEnd(), {"NEG -1 1"}, false},
        {"control in a name",
         arcMember("A\x1b"
                   "B",
                   "", 1, 1) +
             arcEnd(),
         {"A?B 1 1"},
         false},
    };
    for (const ArchiveCase& c : cases) {
        SCOPED_TRACE(c.what);
        CatalogNode* v = readArchiveBytes(c.bytes);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(members(v), c.members);
        EXPECT_EQ(corrupted(v), c.corrupted);
    }
}

TEST_F(ArchiveTest, ExcludedMemberStillAdvancesToTheNext) {
    settings.excludeActive = true;
    settings.excludeMasks[1] = "*.BAK";
    CatalogNode* v =
        readArchiveBytes(arcMember("OLD.BAK", "xxxxxxx", 1, 7) + arcMember("NEW.TXT", "y", 2, 1) + arcEnd());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(members(v), std::vector<std::string>{"NEW.TXT 1 2"});
    EXPECT_FALSE(corrupted(v));
}

TEST_F(ArchiveTest, ArchivesFoundByUpperCasedNameAndOnlyWhenSwitchedOn) {
    makeDir("disk/dir.arc");  // a directory is walked, never read as an archive
    writeFile("disk/a.arc", arcMember("M1", "", 1, 1) + arcEnd());
    writeFile("disk/b.ARCHIVE", arcMember("M2", "", 1, 2) + arcEnd());
    ASSERT_EQ(symlink("a.arc", path("disk/link.arc").c_str()), 0);
    CatalogNode* v = readPath("disk");
    ASSERT_NE(v, nullptr);
    // Archive nodes newest first, after the root directory's node.
    std::vector<std::string> locations;
    for (CatalogNode* c = v->firstChild; c; c = c->next) locations.push_back(*c->comment);
    EXPECT_EQ(locations, (std::vector<std::string>{"\\link.arc", "\\dir.arc", "\\b.ARCHIVE", "\\a.arc", ""}));
    EXPECT_EQ(members(v, "\\a.arc"), std::vector<std::string>{"M1 1 1"});
    EXPECT_EQ(members(v, "\\b.ARCHIVE"), std::vector<std::string>{"M2 2 1"});
    EXPECT_TRUE(corrupted(v, "link.arc")) << "a link is not followed";
    EXPECT_FALSE(corrupted(v, "dir.arc"));

    settings.archiveRead = false;
    v = readPath("disk");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->firstChild->next->comment ? *v->firstChild->next->comment : "", "");
    EXPECT_EQ(directoryOf(v, "\\a.arc"), nullptr);
    EXPECT_EQ(findChild("a.arc", directoryOf(v, ""))->comment, nullptr);
}

TEST(ArchiveNames, TheEndingDecidesAndArcMayStandAnywhere) {
    struct Case {
        const char* name;
        bool archive;
    } cases[] = {
        {"a.zip", true},      {"A.ZiP", true},       {"x.tar.gz", true}, {"X.TAR.LZMA", true}, {"a.7z", true},
        {"..zip", true},      {"a.arc.zip", true},   {"a.arcade", true}, {"b.Arc", true},      {"a.b.ARC.txt", true},
        {".zip", false},      {"tar.gz", false},     {".7z", false},     {"zip", false},       {"a.zip.txt", false},
        {"notes.txt", false}, {"a.", false},         {"", false},        {"arc", false},       {"a.tar.g", false},
        {"a.gz", false},      {"a.docx.bak", false}, {"a_ARC", false},   {"a.isO", true},      {"a.tar.z", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isArchiveName(c.name), c.archive) << c.name;
}

TEST_F(ArchiveTest, ReadingADirectoryAsAnArchiveMarksItCorrupted) {
    makeDir("disk/D.ARC");
    ASSERT_TRUE(openVolume(scanVolume, path("disk")));
    VolumeDirectory root;
    ASSERT_TRUE(openRootDirectory(scanVolume, root));
    std::vector<VolumeEntry> listed;
    ASSERT_TRUE(listDirectory(scanVolume, root, listed));
    ASSERT_EQ(listed.size(), 1u);
    CatalogNode* v = newNode();
    CatalogNode* entry = newNode("D.ARC");
    readArchive(v, "", entry, root, listed[0]);
    ASSERT_NE(v->firstChild, nullptr);
    EXPECT_EQ(v->firstChild->firstChild, nullptr);
    ASSERT_NE(entry->comment, nullptr);
    EXPECT_EQ(*entry->comment, corruptedArchiveText);
    closeDirectory(scanVolume, root);
    freeDetachedSubtree(v);
    freeDetachedSubtree(entry);
}

std::vector<std::string> seenPaths;
DeviceAnswer recordAndFail(const DeviceError& e) {
    seenPaths.push_back(e.path);
    return DeviceAnswer::fail;
}

TEST_F(ArchiveTest, DeviceErrorWhileReadingReachesTheBoxAndMarksTheArchive) {
    makeDir("disk");
    writeFile("disk/X.ARC", arcMember("ONE", "", 1, 1) + arcEnd());
    deviceErrorHandler = recordAndFail;
    bool exercised = false;
    for (int n = 1; n <= 12 && !exercised; ++n) {
        seenPaths.clear();
        failFileOperationAfter(n, EIO);
        CatalogNode* v = readPath("disk");
        failFileOperationAfter(0, 0);
        if (seenPaths.size() == 1 && seenPaths[0].ends_with("/X.ARC")) {
            exercised = true;
            ASSERT_NE(v, nullptr);
            EXPECT_TRUE(corrupted(v));
        }
    }
    deviceErrorHandler = nullptr;
    EXPECT_TRUE(exercised);
}

TEST_F(ArchiveTest, ArchivesMadeByTheArcProgram) {
    if (access("/usr/bin/arc", X_OK) != 0) GTEST_SKIP() << "arc is not installed";
    makeDir("src");
    writeFile("src/hello.txt", "hello, world\n");
    writeFile("src/data.bin", std::string(5000, 'q'));
    setModified(path("src/hello.txt"), localNoon(1990, 5, 7));
    setModified(path("src/data.bin"), localNoon(1988, 12, 1));
    makeDir("disk");
    std::string command =
        "cd " + path("src") + " && arc aw " + path("disk/PACK.ARC") + " hello.txt data.bin >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    CatalogNode* v = readPath("disk");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(members(v, "\\PACK.ARC"), (std::vector<std::string>{"data.bin 5000 4481", "hello.txt 13 5287"}));
    EXPECT_FALSE(corrupted(v, "PACK.ARC"));
}

TEST_F(ArchiveTest, RandomDamageNeverCrashesOrReadsPastTheEnd) {
    std::string good = arcMember("ONE.TXT", "abcde", 5287, 11) + arcMember("TWO.COM", std::string(300, 'z'), 4481, 2) +
                       arcMember("THREE", "", 1, 0) + arcEnd();
    std::mt19937 random(20240601);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    makeDir("disk");
    int rounds = 0;
    while (std::chrono::steady_clock::now() < until && rounds < 3000) {
        std::string bytes = good;
        switch (random() % 3) {
            case 0:
                bytes.resize(random() % (bytes.size() + 1));
                break;
            case 1:
                for (int k = int(random() % 6); k >= 0; --k) bytes[random() % bytes.size()] = char(random());
                break;
            default:
                for (int k = int(random() % 4); k >= 0; --k) bytes.insert(random() % bytes.size(), 1, char(random()));
        }
        writeFile("disk/X.ARC", bytes);
        CatalogNode* v = readPath("disk");
        ASSERT_NE(v, nullptr);
        CatalogNode* archive = directoryOf(v, "\\X.ARC");
        ASSERT_NE(archive, nullptr);
        size_t count = 0;
        for (CatalogNode* m = archive->firstChild; m; m = m->next, ++count) {
            EXPECT_LE(textLength(m->name), 12);
            EXPECT_TRUE(isValidUtf8(m->name));
        }
        EXPECT_LE(count, bytes.size() / 29);
        ++rounds;
    }
    EXPECT_GT(rounds, 100);
}

}  // namespace
