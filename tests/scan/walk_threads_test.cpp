// The walk with helper threads listing ahead must give exactly the catalog
// of the walk that lists every directory itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <random>

#include "base/memory.h"
#include "base/settings.h"
#include "platform/file_io.h"
#include "scan/directory_walk.h"
#include "scan/walk_read_ahead.h"
#include "scan_fixture.h"

namespace {

// The first line where two catalog texts part, with its number; empty when
// they are the same.
std::string firstDifference(const std::string& got, const std::string& want) {
    size_t at = 0, line = 1;
    while (at < got.size() && at < want.size() && got[at] == want[at]) line += got[at++] == '\n';
    if (got == want) return {};
    size_t start = got.rfind('\n', at == 0 ? 0 : at - 1);
    start = start == std::string::npos || at == 0 ? 0 : start + 1;
    auto lineAt = [&](const std::string& text) { return text.substr(start, text.find('\n', start) - start); };
    return "line " + std::to_string(line) + ": got \"" + lineAt(got) + "\", want \"" + lineAt(want) + "\"";
}

class WalkThreadsTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        settings.archiveRead = true;
    }
    void TearDown() override {
        handBackReadAheadOf("");
        ScanTest::TearDown();
    }

    // A tree of a few hundred directories: names in both cases, names that
    // are not UTF-8 or hold controls (so that different names are stored
    // alike), long names, hidden, read-only, links, FIFOs, archives of every
    // kind the helpers probe (sound, damaged, empty, zeros, text), sizes and
    // dates spread wide.
    void makeVariedTree(const std::string& top) {
        std::mt19937 random(1234);
        writeFile("a.txt", "zipped");
        zip = toolOutput("cd '" + path("") + "' && zip -q - a.txt");
        makeDir(top);
        int directories = 0;
        fill(top, 0, random, directories);
    }

    void fill(const std::string& dir, int depth, std::mt19937& random, int& directories) {
        ++directories;
        int files = int(random() % 24);
        for (int i = 0; i < files; ++i) {
            std::string name = fileName(i, random);
            std::string file = dir + "/" + name;
            if (name.ends_with(".ARC")) {
                const std::string arcs[] = {arcMember("IN.TXT", "abc", 0x1234, 3) + arcEnd(),
                                            arcMember("IN.TXT", "abc", 0x1234, 3) + arcEnd(),
                                            std::string("\x1a\x02truncated", 11),
                                            arcEnd(),
                                            "",
                                            "\x1a",
                                            "text"};
                writeFile(file, arcs[random() % std::size(arcs)]);
            } else if (name.ends_with(".ZIP") && random() % 3 == 0) {
                writeFile(file, random() % 2 ? zip : "text, no zip");
            } else if (random() % 17 == 0) {
                if (symlink("../elsewhere", path(file).c_str()) != 0) continue;
            } else if (random() % 29 == 0) {
                if (mkfifo(path(file).c_str(), 0600) != 0) continue;
            } else {
                int fd = ::open(path(file).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
                if (fd < 0) continue;  // a name drawn twice
                EXPECT_EQ(ftruncate(fd, off_t(random() % 100000)), 0);
                ::close(fd);
                if (random() % 9 == 0) chmod(path(file).c_str(), 0444);
            }
            setModified(path(file),
                        localNoon(1975 + int(random() % 180), 1 + int(random() % 12), 1 + int(random() % 28)));
        }
        if (depth >= 4 || directories > 400) return;
        int subdirectories = depth == 0 ? 8 : 1 + int(random() % 5);
        for (int i = 0; i < subdirectories; ++i) {
            const char* forms[] = {"D", "d", "caf\xe9", "caf\u00e9", "x\ny", "x\ty", ".dot", "Sub.ARC"};
            std::string sub = dir + "/" + forms[random() % 8] + std::to_string(i % 3);
            if (mkdir(path(sub).c_str(), 0755) != 0) continue;  // drawn twice
            fill(sub, depth + 1, random, directories);
            setModified(path(sub), localNoon(1990 + int(random() % 30), 6, 15));
        }
    }

    static std::string fileName(int i, std::mt19937& random) {
        std::string n = std::to_string(i);
        switch (random() % 9) {
            case 0:
                return "F" + n + ".TXT";
            case 1:
                return "f" + n + ".txt";
            case 2:
                return "caf\xe9" + n;
            case 3:
                return "caf\u00e9" + n;
            case 4:
                return "x\ny" + n;
            case 5:
                return ".h" + n;
            case 6:
                return "A" + n + (random() % 2 ? ".ARC" : ".ZIP");
            case 7:
                return std::string(120, 'L') + n;
            default:
                return "plain" + n + ".dat";
        }
    }

    // The whole volume as text, read with this many helpers; "<dropped>"
    // when the read failed, with the tree as it stood when the walk stopped.
    std::string readWith(int threads, const std::string& top) {
        walkThreads = threads;
        pathSource = true;
        int64_t before = memoryInUse;
        CatalogNode* v = newNode();
        bool ok = readVolume(v, top) == VolumeRead::read;
        closeScanVolume();
        std::string text = (ok ? "" : "<dropped>\n") + v->name + "\n" + treeText(v);
        lastUse = memoryInUse - before;
        freeDetachedSubtree(v);
        return text;
    }

    int64_t lastUse = 0;  // what the last read had charged when it ended
    std::string zip;      // a sound zip of one member
};

TEST_F(WalkThreadsTest, HelpersGiveExactlyTheSequentialCatalog) {
    makeVariedTree("disk");
    std::string sequential = readWith(0, "disk");
    ASSERT_GT(std::count(sequential.begin(), sequential.end(), '\n'), 2000) << "the tree is too small to test";
    for (int threads : {1, 2, 4, 8}) {
        SCOPED_TRACE(threads);
        for (int round = 0; round < 3; ++round) EXPECT_EQ(firstDifference(readWith(threads, "disk"), sequential), "");
    }
    EXPECT_GT(readAheadCounts().listedAhead, 0) << "the helpers never listed a directory";
    EXPECT_GT(readAheadCounts().archivesProbed, 0) << "the helpers never probed an archive";
    EXPECT_GT(readAheadCounts().archivesReadAhead, 0) << "the helpers never read an archive";
}

TEST_F(WalkThreadsTest, MemoryRunsOutAtTheSameNode) {
    makeVariedTree("disk");
    int64_t base = memoryInUse;
    std::string full = readWith(0, "disk");
    int64_t need = lastUse;
    // Budgets that run out at once, early, half way and near the end of the walk.
    for (int64_t room : {int64_t(0), int64_t(3000), need / 3, need / 2, need - 2000}) {
        SCOPED_TRACE(room);
        memoryBudget = base + scanReserve + room;
        press(" ");  // each failed read shows the low-memory message
        std::string sequential = readWith(0, "disk");
        ASSERT_NE(sequential, full) << "the budget did not run out";
        press(" ");
        EXPECT_EQ(readWith(4, "disk"), sequential);
        EXPECT_EQ(memoryInUse, base);
    }
}

TEST_F(WalkThreadsTest, DirectoriesHandedBackAreReadByTheWalk) {
    makeVariedTree("disk");
    std::string sequential = readWith(0, "disk");
    // Every directory named "d1" is refused by the helpers; the walk must
    // read them itself and lose nothing.
    handBackReadAheadOf("d1");
    long handedBack = 0;
    for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(readWith(4, "disk"), sequential);
        handedBack += readAheadCounts().handedBack;
    }
    EXPECT_GT(handedBack, 0) << "no directory was handed back";
}

TEST_F(WalkThreadsTest, ArmedFailureHooksKeepTheWalkOnTheMainThread) {
    makeVariedTree("disk");
    std::string sequential = readWith(0, "disk");
    failNextOperationOn("no-such-path", EIO);
    EXPECT_EQ(readWith(4, "disk"), sequential);
    EXPECT_EQ(readAheadCounts().listedAhead, 0);
    failNextOperationOn("", 0);
}

}  // namespace
