// The facts a directory volume's listing gives each entry beyond its record,
// checked against what lstat says of the same entries, for the walk's own
// listing and for the helpers' quiet one.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>

#include "harness.h"
#include "platform/directory_volume.h"
#include "platform/volume_reader.h"

namespace {

class DirectoryFactsTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        std::filesystem::create_directories(path("tree/sub"));
        writeFile("tree/plain.txt", "hello");
        writeFile("tree/locked.txt", "x");
        ASSERT_EQ(::chmod(path("tree/locked.txt").c_str(), 0444), 0);
        timespec times[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path("tree/plain.txt").c_str(), times, 0), 0);
        ASSERT_EQ(::symlink("plain.txt", path("tree/link").c_str()), 0);
        ASSERT_EQ(::symlink(std::string(300, 'y').c_str(), path("tree/long link").c_str()), 0);
        ASSERT_EQ(::mkfifo(path("tree/pipe").c_str(), 0600), 0);
        ASSERT_EQ(::link(path("tree/plain.txt").c_str(), path("tree/twin.txt").c_str()), 0);
    }

    // What lstat says, in the facts' own form.
    EntryFacts expected(const std::string& name) {
        struct stat st;
        EXPECT_EQ(::lstat(path("tree/" + name).c_str(), &st), 0);
        EntryFacts f;
        f.hasTime = f.hasOwner = f.hasIdentity = true;
        f.mtimeSeconds = st.st_mtim.tv_sec;
        f.mtimeNanos = uint32_t(st.st_mtim.tv_nsec);
        f.mode = st.st_mode;
        f.uid = st.st_uid;
        f.gid = st.st_gid;
        f.device = st.st_dev;
        f.inode = st.st_ino;
        f.links = uint32_t(st.st_nlink);
        return f;
    }

    void expectFacts(const std::vector<VolumeEntry>& listed) {
        const struct {
            const char* name;
            EntryKind kind;
            std::string target;
        } cases[] = {
            {"plain.txt", EntryKind::file, ""},     {"twin.txt", EntryKind::file, ""},
            {"locked.txt", EntryKind::file, ""},    {"sub", EntryKind::directory, ""},
            {"link", EntryKind::link, "plain.txt"}, {"long link", EntryKind::link, std::string(300, 'y')},
            {"pipe", EntryKind::fifo, ""},
        };
        ASSERT_EQ(listed.size(), std::size(cases));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto found =
                std::find_if(listed.begin(), listed.end(), [&](const VolumeEntry& e) { return e.name == c.name; });
            ASSERT_NE(found, listed.end());
            const EntryFacts& got = found->facts;
            EntryFacts want = expected(c.name);
            EXPECT_EQ(got.kind, c.kind);
            EXPECT_EQ(got.linkTarget, c.target);
            EXPECT_TRUE(got.hasTime && got.hasOwner && got.hasIdentity);
            EXPECT_EQ(got.mtimeSeconds, want.mtimeSeconds);
            EXPECT_EQ(got.mtimeNanos, want.mtimeNanos);
            EXPECT_EQ(got.mode, want.mode);
            EXPECT_EQ(got.uid, want.uid);
            EXPECT_EQ(got.gid, want.gid);
            EXPECT_EQ(got.device, want.device);
            EXPECT_EQ(got.inode, want.inode);
            EXPECT_EQ(got.links, want.links);
        }
        auto plain =
            std::find_if(listed.begin(), listed.end(), [](const VolumeEntry& e) { return e.name == "plain.txt"; });
        EXPECT_EQ(plain->facts.mtimeNanos, 123456789u);
        EXPECT_EQ(plain->facts.links, 2u);
    }
};

TEST_F(DirectoryFactsTest, TheWalksListingAndTheHelpersGiveTheSameFactsAsLstat) {
    Volume volume;
    ASSERT_TRUE(openVolume(volume, path("tree")));
    VolumeDirectory root;
    ASSERT_TRUE(openRootDirectory(volume, root));
    std::vector<VolumeEntry> listed;
    ASSERT_TRUE(listDirectory(volume, root, listed));
    {
        SCOPED_TRACE("the walk's listing");
        expectFacts(listed);
    }
    std::vector<VolumeEntry> quiet;
    int fd = ::open(path("tree").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_TRUE(listDirectoryQuietly(fd, std::get<DirectoryVolume>(volume).fsDevice, quiet));
    ::close(fd);
    {
        SCOPED_TRACE("a helper's listing");
        expectFacts(quiet);
    }
    closeDirectory(volume, root);
    closeVolume(volume);
}

}  // namespace
