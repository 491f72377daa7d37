// File system images read through the worker and compared with what made
// them: mkfs.ext4 -d from a tree on the host, mkntfs and ntfs-3g, mkfs.exfat
// with exfat-fuse, sfdisk and sgdisk for partition tables; then damaged
// images, which keep what was read and say what happened.
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <map>

#include "fat_image_support.h"
#include "platform/archive_pool.h"
#include "platform/file_system_frames.h"
#include "platform/volume_facts.h"
#include "platform/volume_reader.h"

namespace fs = std::filesystem;

namespace {

struct Seen {
    EntryKind kind = EntryKind::unknown;
    uint64_t size = 0;
    int64_t mtime = 0;
    bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "kind " << int(s.kind) << " size " << s.size << " mtime " << s.mtime;
}
using Tree = std::map<std::string, Seen>;

// The entries in which two trees differ, for a short failure message.
std::string differences(const Tree& seen, const Tree& expected) {
    std::string out;
    for (const auto& [name, s] : seen) {
        auto e = expected.find(name);
        if (e == expected.end())
            out += "  extra " + name + "\n";
        else if (!(e->second == s))
            out += "  " + name + ": " + testing::PrintToString(s) + " for " + testing::PrintToString(e->second) + "\n";
    }
    for (const auto& [name, e] : expected)
        if (!seen.count(name)) out += "  missing " + name + "\n";
    return out;
}

// The host's tree as lstat sees it; directories' sizes are 0.
Tree hostTree(const std::string& root) {
    Tree tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st;
        EXPECT_EQ(::lstat(e.path().c_str(), &st), 0) << e.path();
        Seen s;
        s.kind = S_ISDIR(st.st_mode) ? EntryKind::directory : S_ISLNK(st.st_mode) ? EntryKind::link : EntryKind::file;
        s.size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
        s.mtime = st.st_mtim.tv_sec;
        tree[e.path().string().substr(root.size() + 1)] = s;  // relative() would follow links
    }
    return tree;
}

void collect(Volume& volume, VolumeDirectory& directory, const std::string& prefix, Tree& tree,
             std::map<std::string, VolumeEntry>* entries) {
    std::vector<VolumeEntry> listed;
    EXPECT_TRUE(listDirectory(volume, directory, listed));
    for (const VolumeEntry& e : listed) {
        std::string path = prefix + e.rawName;
        tree[path] = {e.facts.kind, e.size, e.facts.mtimeSeconds};
        if (entries) (*entries)[path] = e;
        if (!e.isDirectory) continue;
        VolumeDirectory child;
        ASSERT_TRUE(openSubdirectory(volume, directory, e, child));
        collect(volume, child, path + "/", tree, entries);
        closeDirectory(volume, child);
    }
}

Tree volumeTree(Volume& volume, std::map<std::string, VolumeEntry>* entries = nullptr) {
    Tree tree;
    VolumeDirectory root;
    EXPECT_TRUE(openRootDirectory(volume, root));
    collect(volume, root, "", tree, entries);
    closeDirectory(volume, root);  // a mounted volume's directory holds its mount
    return tree;
}

std::string readWhole(Volume& volume, const VolumeEntry& entry) {
    VolumeFile file;
    VolumeDirectory none;
    if (!openVolumeFile(volume, none, entry, file)) return "(cannot open)";
    std::string out;
    char buffer[3000];  // not a block size: reads cross the runs' edges
    ssize_t n;
    while ((n = readVolumeFile(volume, file, out.size(), buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    closeVolumeFile(volume, file);
    return n < 0 ? "(read failed)" : out;
}

// A file in many pieces on a small-block file system.
std::string bigContent() {
    std::string big;
    for (int i = 0; i < 40000; ++i) big += std::to_string(i) + ",";
    return big;
}

// The number after "Name:" in a tool's report.
uint64_t reported(const std::string& report, const std::string& name) {
    size_t at = report.find(name);
    EXPECT_NE(at, std::string::npos) << name;
    return at == std::string::npos ? 0 : std::stoull(report.substr(at + name.size()));
}

bool toolRuns(const std::vector<std::string>& argv) {
    int status = -1;
    runTool(argv, &status);
    return status == 0;
}

class FileSystemImageTest : public FatImageTest {
protected:
    void TearDown() override {
        // A mount still busy is detached all the same, so that its loop device goes.
        for (const std::string& m : mounts)
            if (!toolRuns({"umount", m})) toolRuns({"umount", "-l", m});
        for (const std::string& l : loops) toolRuns({"losetup", "-d", l});
        endArchiveWorkers();
        FatImageTest::TearDown();
    }

    // A tree with what file systems differ on: names in UTF-8 and of 255
    // bytes, a directory of 1,000 entries, a sparse file over 4 GiB, a date
    // before 1980, a link, a read-only file, a file in several pieces.
    void makeTree(const std::string& root, bool links, bool sparseAndOld = true) {
        fs::create_directories(path(root + "/sub/deep"));
        fs::create_directories(path(root + "/ünïcödé dïr"));
        fs::create_directories(path(root + "/many"));
        writeFile(root + "/hello.txt", "hello\n");
        writeFile(root + "/ünïcödé dïr/€.txt", "euro");
        writeFile(root + "/" + std::string(255 - 4, 'L') + ".txt", "long");
        for (int i = 0; i < 1000; ++i) writeFile(root + "/many/f" + std::to_string(i), std::to_string(i));
        writeFile(root + "/sub/deep/big.csv", bigContent());
        if (sparseAndOld) {
            writeFile(root + "/old.txt", "old");
            runToolOk({"touch", "-d", "1975-06-01 12:00:00", path(root + "/old.txt")});
            runToolOk({"truncate", "-s", "5G", path(root + "/sparse.bin")});
        }
        if (links) {
            fs::create_symlink("hello.txt", path(root + "/link"));
            fs::create_hard_link(path(root + "/hello.txt"), path(root + "/sub/hard"));
        }
    }

    // Mounts image through a FUSE driver, or says why it cannot.
    std::string mount(const std::vector<std::string>& command, const std::string& where) {
        fs::create_directories(where);
        // The driver stays as a daemon: it must not hold the pipe runTool reads.
        std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" </dev/null >/dev/null 2>&1"};
        argv.insert(argv.end(), command.begin(), command.end());
        argv.push_back(where);
        if (!toolRuns(argv)) return "cannot mount with " + command[0] + " here";
        mounts.push_back(where);
        return "";
    }
    std::string loopDevice(const std::string& image) {
        int status = -1;
        std::string device = runTool({"losetup", "-f", "--show", image}, &status);
        while (!device.empty() && device.back() == '\n') device.pop_back();
        if (status != 0 || device.empty()) return "";
        loops.push_back(device);
        return device;
    }
    // A FUSE driver writes its last changes after umount returns: wait until
    // no process holds image open.
    void unmountAll(const std::string& image) {
        for (const std::string& m : mounts) toolRuns({"umount", m});
        mounts.clear();
        for (int tries = 0; tries < 100 && imageHeld(image); ++tries) usleep(100000);
    }
    static bool imageHeld(const std::string& image) {
        std::error_code ec;
        for (const auto& p : fs::directory_iterator("/proc", ec)) {
            std::error_code inner;
            for (const auto& fd : fs::directory_iterator(p.path() / "fd", inner))
                if (fs::read_symlink(fd.path(), inner) == image) return true;
        }
        return false;
    }

    std::vector<std::string> mounts, loops;
};

TEST_F(FileSystemImageTest, ExtImageListsAndReadsAsTheTreeItWasMadeFrom) {
    makeTree("tree", true);
    std::string image = path("ext4.img");
    runToolOk({"truncate", "-s", "64M", image});
    runToolOk({"mkfs.ext4", "-q", "-I", "256", "-L", "BACKUP", "-d", path("tree"), image});
    Volume volume;
    ASSERT_TRUE(openVolume(volume, image));
    ASSERT_TRUE(std::holds_alternative<FileSystemVolume>(volume));
    std::map<std::string, VolumeEntry> entries;
    Tree seen = volumeTree(volume, &entries);
    Tree expected = hostTree(path("tree"));
    expected["lost+found"] = {EntryKind::directory, 0, seen["lost+found"].mtime};
    EXPECT_EQ(differences(seen, expected), "");

    const VolumeEntry& hello = entries["hello.txt"];
    const VolumeEntry& hard = entries["sub/hard"];
    EXPECT_EQ(hello.facts.inode, hard.facts.inode) << "a hard link under each of its names";
    EXPECT_EQ(hello.facts.links, 2u);
    EXPECT_EQ(entries["link"].facts.linkTarget, "hello.txt");
    EXPECT_EQ(entries["old.txt"].date, dosDateOf(0)) << "dates before 1980 clamp in the catalog";
    EXPECT_EQ(readWhole(volume, entries["sub/deep/big.csv"]), bigContent());
    EXPECT_EQ(readWhole(volume, entries["ünïcödé dïr/€.txt"]), "euro");

    EXPECT_EQ(volumeLabel(volume), "BACKUP");
    VolumeFacts facts = volumeFacts(volume);
    EXPECT_EQ(facts.fileSystem, "ext4");
    std::string dump = runToolOk({"dumpe2fs", "-h", image});
    EXPECT_NE(dump.find("Filesystem UUID:          " + facts.serial), std::string::npos) << facts.serial;
    EXPECT_EQ(uint64_t(volumeFreeBytes(volume)), reported(dump, "Free blocks:") * reported(dump, "Block size:"));
    EXPECT_EQ(facts.capacity, 64u << 20);
    EXPECT_TRUE(volumeDamage(volume).empty());
}

TEST_F(FileSystemImageTest, NtfsImageLeavesOutSystemFilesAndShowsWindowsAttributes) {
    std::string image = path("ntfs.img");
    // Larger than the sparse file: The Sleuth Kit refuses a hole longer than the volume.
    runToolOk({"truncate", "-s", "6G", image});
    runToolOk({"mkntfs", "-q", "-F", "-f", "-L", "Data Disk", image});
    if (std::string why = mount({"ntfs-3g", image}, path("mnt")); !why.empty()) GTEST_SKIP() << why;
    makeTree("mnt", false);
    writeFile("mnt/hidden.txt", "h");
    fs::create_directories(path("mnt/system dir"));
    Tree expected = hostTree(path("mnt"));
    runToolOk({"setfattr", "-n", "system.ntfs_attrib_be", "-v", "0x00000022", path("mnt/hidden.txt")});
    runToolOk({"setfattr", "-n", "system.ntfs_attrib_be", "-v", "0x00000014", path("mnt/system dir")});
    runToolOk({"setfattr", "-n", "user.stream", "-v", "alternate", path("mnt/hello.txt")});
    unmountAll(image);

    Volume volume;
    ASSERT_TRUE(openVolume(volume, image));
    std::map<std::string, VolumeEntry> entries;
    EXPECT_EQ(differences(volumeTree(volume, &entries), expected), "") << "no $MFT, $Extend, orphans or streams";
    EXPECT_EQ(entries["hidden.txt"].attr, 0x22);
    EXPECT_EQ(entries["system dir"].attr, 0x14);
    EXPECT_EQ(entries["hello.txt"].attr & 0x07, 0) << "a dot-less plain file";
    EXPECT_EQ(readWhole(volume, entries["hello.txt"]), "hello\n") << "a small file lies in its record";
    EXPECT_EQ(readWhole(volume, entries["sub/deep/big.csv"]), bigContent());
    EXPECT_EQ(volumeLabel(volume), "Data Disk");
    VolumeFacts facts = volumeFacts(volume);
    EXPECT_EQ(facts.fileSystem, "ntfs");
    EXPECT_EQ(facts.serial + "\n", runToolOk({"blkid", "-o", "value", "-s", "UUID", image}));
    std::string info = runToolOk({"ntfsinfo", "-m", image});
    EXPECT_EQ(uint64_t(volumeFreeBytes(volume)), reported(info, "Free Clusters:") * reported(info, "Cluster Size:"));
}

TEST_F(FileSystemImageTest, ExfatImageListsAsTheTreeCopiedIn) {
    std::string image = path("exfat.img");
    runToolOk({"truncate", "-s", "64M", image});
    runToolOk({"mkfs.exfat", "-L", "STICK", image});
    std::string device = loopDevice(image);
    if (device.empty()) GTEST_SKIP() << "no loop device here for exfat-fuse";
    if (std::string why = mount({"mount.exfat-fuse", device}, path("mnt")); !why.empty()) GTEST_SKIP() << why;
    makeTree("mnt", false, false);  // exFAT has no holes and no dates before 1980
    Tree expected = hostTree(path("mnt"));
    unmountAll(device);

    Volume volume;
    ASSERT_TRUE(openVolume(volume, image));
    std::map<std::string, VolumeEntry> entries;
    Tree seen = volumeTree(volume, &entries);
    for (auto& [name, s] : expected) s.mtime -= s.mtime % 2;  // exFAT keeps times in 10 ms
    for (auto& [name, s] : seen) s.mtime -= s.mtime % 2;
    EXPECT_EQ(differences(seen, expected), "") << "no bitmap, up-case table or label entries";
    EXPECT_EQ(readWhole(volume, entries["sub/deep/big.csv"]), bigContent());
    EXPECT_EQ(volumeLabel(volume), "STICK");
    EXPECT_EQ(volumeFacts(volume).fileSystem, "exfat");
    EXPECT_EQ(volumeFacts(volume).serial + "\n", runToolOk({"blkid", "-o", "value", "-s", "UUID", image}));
}

TEST_F(FileSystemImageTest, ALoopInTheTreeIsListedOnceAndSaid) {
    fs::create_directories(path("tree/sub/deep"));
    writeFile("tree/sub/deep/a.txt", "a");
    std::string image = path("loop.img");
    runToolOk({"truncate", "-s", "8M", image});
    runToolOk({"mkfs.ext4", "-q", "-d", path("tree"), image});
    runToolOk({"debugfs", "-w", "-R", "ln sub sub/deep/up", image});  // sub/deep/up is sub again
    Volume volume;
    ASSERT_TRUE(openVolume(volume, image));
    Tree seen = volumeTree(volume);
    EXPECT_TRUE(seen.count("sub/deep/up")) << "the entry itself is listed";
    EXPECT_FALSE(seen.count("sub/deep/up/deep")) << "but not entered again";
    EXPECT_EQ(volumeDamage(volume), "a loop in the directory tree at /sub/deep/up");
}

TEST_F(FileSystemImageTest, DamagedImagesKeepWhatWasReadAndSayWhatHappened) {
    makeTree("tree", true, false);
    std::string image = path("ext4.img");
    runToolOk({"truncate", "-s", "16M", image});
    runToolOk({"mkfs.ext4", "-q", "-b", "1024", "-d", path("tree"), image});
    std::string whole = readFile("ext4.img");
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut after the first directories", whole.substr(0, whole.size() / 2)},
        {"inode table overwritten", whole.substr(0, 0x2000) + std::string(0x40000, '\xff') + whole.substr(0x42000)},
        {"no superblock", std::string(2048, '\0') + whole.substr(2048)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        putFileBytes(path("damaged.img"), c.bytes);
        Volume volume;
        errno = 0;
        if (!openVolume(volume, path("damaged.img"))) {
            EXPECT_EQ(errno, errNoFileSystem);
            continue;
        }
        Tree seen = volumeTree(volume);
        EXPECT_FALSE(volumeDamage(volume).empty()) << seen.size() << " entries";
    }
}

// The Sleuth Kit reads all a directory claims: 1 GB of block pointers in an
// 8 MB image took fls 40 s of CPU, past the worker's limit.
TEST_F(FileSystemImageTest, ARootDirectoryLargerThanItsVolumeIsNotRead) {
    fs::create_directories(path("tree/sub"));
    writeFile("tree/sub/a.txt", "a");
    std::string image = path("ext2.img");
    runToolOk({"truncate", "-s", "8M", image});
    runToolOk({"mkfs.ext4", "-q", "-t", "ext2", "-b", "1024", "-d", path("tree"), image});
    runToolOk({"debugfs", "-w", "-R", "sif <2> size 1106051072", image});
    Volume volume;
    ASSERT_TRUE(openVolume(volume, image));
    EXPECT_EQ(volumeDamage(volume), "the directory / claims more bytes than its volume has");
    EXPECT_TRUE(volumeTree(volume).empty());
}

TEST_F(FileSystemImageTest, WhatHoldsNoFileSystemSaysSo) {
    putFileBytes(path("random.bin"), std::string(1 << 20, '\x5a'));
    putFileBytes(path("empty.img"), "");
    for (const char* name : {"random.bin", "empty.img"}) {
        SCOPED_TRACE(name);
        Volume volume;
        errno = 0;
        EXPECT_FALSE(openVolume(volume, path(name)));
        EXPECT_EQ(errno, errNoFileSystem);
        EXPECT_TRUE(std::holds_alternative<NoVolume>(volume));
    }
}

// A disk of an MBR or GPT table made by sfdisk or sgdisk: an ext4 partition
// (ROOT), a FAT one (DOSPART) and one without a file system.
class PartitionTableTest : public FileSystemImageTest, public testing::WithParamInterface<const char*> {
protected:
    std::string makeDisk() {
        std::string disk = path("disk.img");
        runToolOk({"truncate", "-s", "40M", disk});
        if (std::string(GetParam()) == "mbr") {
            std::string table =
                "label: dos\nstart=2048, size=16384, type=83\nstart=18432, size=16384, type=c\n"
                "start=34816, size=8192, type=83\n";
            writeFile("table", table);
            runToolOk({"sh", "-c", "sfdisk -q \"$0\" < table", disk});
        } else {
            runToolOk({"sgdisk", "-n", "1:2048:18431", "-t", "1:8300", "-n", "2:18432:34815", "-t", "2:0700", "-n",
                       "3:34816:43007", disk});
        }
        fs::create_directories(path("root"));
        writeFile("root/in-root.txt", "r");
        runToolOk({"truncate", "-s", "8M", path("p1")});
        runToolOk({"mkfs.ext4", "-q", "-L", "ROOT", "-d", path("root"), path("p1")});
        std::string fat = makeImage("p2", 8192, "DOSPART");
        copyIn(fat, "INFAT.TXT", "f");
        putFileBytes(path("p3"), std::string(4 << 20, '\0'));
        for (auto [part, sector] : {std::pair{"p1", 2048}, {"p2", 18432}, {"p3", 34816}})
            runToolOk({"dd", "if=" + path(part), "of=" + disk, "bs=512", "seek=" + std::to_string(sector),
                       "conv=notrunc", "status=none"});
        return disk;
    }
    void TearDown() override {
        chosenPartition = 0;
        FileSystemImageTest::TearDown();
    }
};

TEST_P(PartitionTableTest, PartitionsAreListedAndReadOneByOne) {
    std::string disk = makeDisk();
    std::vector<PartitionInfo> partitions;
    ASSERT_TRUE(listPartitions(disk, partitions));
    ASSERT_EQ(partitions.size(), 3u);
    const struct {
        uint32_t number;
        uint64_t start;
        const char* fileSystem;
        const char* label;
    } expected[] = {{1, 2048 * 512, "ext4", "ROOT"}, {2, 18432 * 512, "vfat", "DOSPART"}, {3, 34816 * 512, "", ""}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(partitions[i].number, expected[i].number);
        EXPECT_EQ(partitions[i].start, expected[i].start);
        EXPECT_EQ(partitions[i].fileSystem, expected[i].fileSystem);
        EXPECT_EQ(partitions[i].label, expected[i].label);
    }
    const struct {
        int chosen;
        size_t kind;  // index in Volume; 0: not opened
        int err;
        const char* entry;
    } cases[] = {
        {0, 0, errSeveralPartitions, ""}, {1, 4, 0, "in-root.txt"},       {2, 2, 0, "INFAT.TXT"},
        {3, 0, errNoFileSystem, ""},      {4, 0, errNoSuchPartition, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        chosenPartition = c.chosen;
        Volume volume;
        errno = 0;
        EXPECT_EQ(openVolume(volume, disk), c.kind != 0);
        EXPECT_EQ(volume.index(), c.kind);
        if (!c.kind) {
            EXPECT_EQ(errno, c.err);
            continue;
        }
        EXPECT_TRUE(volumeTree(volume).count(c.entry));
        EXPECT_FALSE(writeLabel(volume, "NEW")) << "a label by path could land on another partition";
    }
}

TEST_P(PartitionTableTest, ADiskWithOneFileSystemReadsIt) {
    std::string disk = makeDisk();
    // The FAT partition wiped: only ROOT is left with a file system.
    putFileBytes(path("p2"), std::string(8 << 20, '\0'));
    runToolOk({"dd", "if=" + path("p2"), "of=" + disk, "bs=512", "seek=18432", "conv=notrunc", "status=none"});
    Volume volume;
    ASSERT_TRUE(openVolume(volume, disk));
    EXPECT_EQ(volumeLabel(volume), "ROOT");
    EXPECT_TRUE(volumeTree(volume).count("in-root.txt"));
}

INSTANTIATE_TEST_SUITE_P(Tables, PartitionTableTest, testing::Values("mbr", "gpt"));

TEST_F(FileSystemImageTest, AnUnmountedBlockDeviceIsReadDirectly) {
    makeTree("tree", false, false);
    std::string image = path("ext4.img");
    runToolOk({"truncate", "-s", "16M", image});
    runToolOk({"mkfs.ext4", "-q", "-L", "STICK", "-d", path("tree"), image});
    std::string device = loopDevice(image);
    if (device.empty()) GTEST_SKIP() << "no loop device here";
    Volume volume;
    ASSERT_TRUE(openVolume(volume, device));
    ASSERT_TRUE(std::holds_alternative<FileSystemVolume>(volume));
    EXPECT_EQ(volumeLabel(volume), "STICK");
    EXPECT_EQ(differences(volumeTree(volume), hostTree(path("tree"))), "  extra lost+found\n");
    closeVolume(volume);

    // Once mounted, it is read where it is mounted, as the system sees it.
    if (std::string why = mount({"mount", "-o", "ro", device}, path("mnt")); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(openVolume(volume, device));
    ASSERT_TRUE(std::holds_alternative<DirectoryVolume>(volume));
    Tree seen = volumeTree(volume), expected = hostTree(path("mnt"));
    EXPECT_EQ(seen.size(), expected.size());
    EXPECT_EQ(seen["hello.txt"], expected["hello.txt"]);
}

TEST_F(FileSystemImageTest, AnUnmountedFatDeviceIsReadByTheFatReader) {
    std::string image = path("fat.img");
    runToolOk({"mkfs.fat", "-C", "-n", "CARD", image, "4096"});
    std::string device = loopDevice(image);
    if (device.empty()) GTEST_SKIP() << "no loop device here";
    Volume volume;
    ASSERT_TRUE(openVolume(volume, device));
    EXPECT_TRUE(std::holds_alternative<FatVolume>(volume));
    EXPECT_EQ(volumeLabel(volume), "CARD");
}

TEST(FileSystemFrames, EntriesThatCannotBeAreFaults) {
    FileSystemNode good;
    good.name = "a.txt";
    good.content = FileContent::runs;
    good.runs = {{0, 4096, 100, false}, {100, 0, 50, true}};
    std::string frame = nodeFrame(good);
    std::string payload = frame.substr(workerFrameHeader);
    FileSystemNode back;
    std::string why;
    ASSERT_TRUE(parseNode(payload, back, why)) << why;
    EXPECT_EQ(back.runs.size(), 2u);
    auto named = [&](const std::string& name) {
        FileSystemNode n = good;
        n.name = name;
        return nodeFrame(n).substr(workerFrameHeader);
    };
    FileSystemNode overlapping = good;
    overlapping.runs[1].fileOffset = 50;
    const struct {
        const char* what;
        std::string payload;
    } cases[] = {
        {"cut short", payload.substr(0, payload.size() - 3)},
        {"bytes after", payload + "x"},
        {"a dot name", named("..")},
        {"a slash in the name", named("a/b")},
        {"an empty name", named("")},
        {"a zero byte in the name", named(std::string("a\0b", 3))},
        {"unknown flags", payload.substr(0, 6) + char(0x80) + payload.substr(7)},
        {"an unknown kind", payload.substr(0, 5) + char(99) + payload.substr(6)},
        {"pieces out of order", nodeFrame(overlapping).substr(workerFrameHeader)},
    };
    for (const auto& c : cases) {
        why.clear();
        EXPECT_FALSE(parseNode(c.payload, back, why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

}  // namespace
