// Every kind of volume read through the same calls: what each lists and
// reads, its label and free space, and that closing or reopening a volume
// gives back what its kind opened.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <variant>

#include "fat_image_support.h"
#include "platform/archive_pool.h"
#include "platform/volume_reader.h"

namespace {

int openDescriptors() {
    int n = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) n += fd.exists() ? 1 : 0;
    return n;
}

const VolumeEntry* entryNamed(const std::vector<VolumeEntry>& entries, const std::string& name) {
    auto found = std::find_if(entries.begin(), entries.end(), [&](const VolumeEntry& e) { return e.name == name; });
    return found == entries.end() ? nullptr : &*found;
}

class VolumeReaderTest : public FatImageTest {
protected:
    // A directory, a diskette image and a disc image, each holding HELLO.TXT
    // ("hello") and an empty SUB.
    void makeVolumes() {
        std::filesystem::create_directories(path("tree/SUB"));
        writeFile("tree/HELLO.TXT", "hello");
        std::string fat = makeImage("disk.img", 1440, "FLOPPY");
        copyIn(fat, "HELLO.TXT", "hello");
        makeDir(fat, "SUB");
        runToolOk({"genisoimage", "-quiet", "-R", "-V", "DISC", "-o", path("disc.iso"), path("tree")});
    }
};

TEST_F(VolumeReaderTest, EveryKindListsAndReadsThroughTheSameCalls) {
    makeVolumes();
    const struct {
        const char* name;
        size_t kind;  // index in Volume
        const char* label;
        bool hasFreeSpace;
    } cases[] = {
        {"tree", 1, "", true},
        {"disk.img", 2, "FLOPPY", true},
        {"disc.iso", 3, "DISC", false},
    };
    int before = openDescriptors();
    Volume volume;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each opens into the volume the case before left open.
        ASSERT_TRUE(openVolume(volume, path(c.name)));
        EXPECT_EQ(volume.index(), c.kind);
        EXPECT_EQ(volumeLabel(volume), c.label);
        EXPECT_EQ(volumeFreeBytes(volume) > 0, c.hasFreeSpace);

        VolumeDirectory root;
        ASSERT_TRUE(openRootDirectory(volume, root));
        std::vector<VolumeEntry> listed;
        ASSERT_TRUE(listDirectory(volume, root, listed));
        ASSERT_EQ(listed.size(), 2u);
        const VolumeEntry* hello = entryNamed(listed, "HELLO.TXT");
        const VolumeEntry* sub = entryNamed(listed, "SUB");
        ASSERT_TRUE(hello && sub);
        EXPECT_FALSE(hello->isDirectory);
        EXPECT_TRUE(sub->isDirectory);

        VolumeFile file, notFile;
        ASSERT_TRUE(openVolumeFile(volume, root, *hello, file));
        EXPECT_EQ(file.length, 5u);
        char bytes[16];
        EXPECT_EQ(readVolumeFile(volume, file, 1, bytes, sizeof bytes), 4);
        EXPECT_EQ(std::string(bytes, 4), "ello");
        EXPECT_EQ(readVolumeFile(volume, file, 5, bytes, sizeof bytes), 0);
        EXPECT_FALSE(openVolumeFile(volume, root, *sub, notFile)) << "a directory is no file";

        VolumeDirectory child, notDirectory;
        ASSERT_TRUE(openSubdirectory(volume, root, *sub, child));
        std::vector<VolumeEntry> inner;
        EXPECT_TRUE(listDirectory(volume, child, inner));
        EXPECT_TRUE(inner.empty());
        EXPECT_FALSE(openSubdirectory(volume, root, *hello, notDirectory)) << "a file is no directory";

        closeVolumeFile(volume, file);
        closeDirectory(volume, child);
        closeDirectory(volume, root);
    }
    closeVolume(volume);
    EXPECT_TRUE(std::holds_alternative<NoVolume>(volume));
    endArchiveWorkers();  // the disc's worker waits for the next file on a socket of its own
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(VolumeReaderTest, WhatCannotBeOpenedLeavesNoVolume) {
    makeVolumes();
    writeFile("notes.txt", "no image\n");
    const struct {
        const char* name;
        int err;
    } cases[] = {
        {"notes.txt", EMEDIUMTYPE},
        {"missing", ENOENT},
    };
    int before = openDescriptors();
    Volume volume;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(openVolume(volume, path("disk.img")));
        errno = 0;
        EXPECT_FALSE(openVolume(volume, path(c.name)));
        EXPECT_EQ(errno, c.err);
        EXPECT_TRUE(std::holds_alternative<NoVolume>(volume)) << "the image before is closed";
        VolumeDirectory root;
        EXPECT_FALSE(openRootDirectory(volume, root));
        EXPECT_FALSE(writeLabel(volume, "NEW"));
        EXPECT_EQ(volumeLabel(volume), "");
    }
    endArchiveWorkers();  // a worker that looked for a partition table waits for the next file
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
