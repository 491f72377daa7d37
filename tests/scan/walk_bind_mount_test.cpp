// A bind mount keeps its filesystem's device number; one of a directory
// above it inside the tree must be listed but not walked, or the walk
// never ends.
#include <sys/mount.h>

#include "scan/directory_walk.h"
#include "scan_fixture.h"

namespace {

class WalkBindMountTest : public ScanTest {
protected:
    void TearDown() override {
        if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
        ScanTest::TearDown();
    }
    std::string mounted;
};

TEST_F(WalkBindMountTest, MountOfADirectoryAboveIsListedNotWalked) {
    makeDir("disk/a/loop");
    writeFile("disk/a/file", "x");
    if (mount(path("disk").c_str(), path("disk/a/loop").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "bind mounts need more privilege here";
    mounted = path("disk/a/loop");
    for (int threads : {0, 4}) {
        SCOPED_TRACE(threads);
        walkThreads = threads;
        CatalogNode* v = readPath("disk");
        ASSERT_NE(v, nullptr);
        ASSERT_NE(directoryOf(v, "\\a"), nullptr);
        EXPECT_EQ(childNames(directoryOf(v, "\\a")), (std::vector<std::string>{"file", "loop"}));
        EXPECT_EQ(findChild("loop", directoryOf(v, "\\a"))->size, -1);
        EXPECT_EQ(directoryOf(v, "\\a\\loop"), nullptr);
    }
}

}  // namespace
