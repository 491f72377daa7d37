// The image reader compared with what mtools reports for images that
// dosfstools and mtools made.
#include <filesystem>

#include "fat_image_support.h"

namespace {

class FatImageRead : public FatImageTest {
protected:
    // Host files under a folder, copied into the image in one mcopy.
    void copyTree(const std::string& image, const std::map<std::string, std::string>& files) {
        std::string root = path("tree");
        for (auto& [name, content] : files) {
            std::filesystem::create_directories(std::filesystem::path(root + "/" + name).parent_path());
            putFileBytes(root + "/" + name, content);
        }
        std::vector<std::string> argv = {"mcopy", "-s", "-i", image};
        for (auto& entry : std::filesystem::directory_iterator(root)) argv.push_back(entry.path().string());
        argv.push_back("::");
        runToolOk(argv);
        std::filesystem::remove_all(root);
    }
};

std::string arcArchive() {
    std::string a;
    a += "\x1A\x02";
    a += std::string("NOTES.TXT\0\0\0\0", 13);
    a += std::string("\x05\0\0\0\x21\x12\0\0\0\0\x05\0\0\0", 14);
    a += "hello";
    a += std::string("\x1A\0", 2);
    return a;
}

TEST_F(FatImageRead, DisketteReadsAsMtoolsReportsIt) {
    std::string image = makeImage("work.img", 1440, "WORK");
    copyIn(image, "readme.txt", "read me\r\n");
    copyIn(image, "Long File Name.txt", "long");
    copyIn(image, "MixedCase.Txt", "mixed");
    makeDir(image, "SUB");
    makeDir(image, "SUB/DEEP");
    copyIn(image, "SUB/INNER.DAT", std::string(3000, 'i'));
    copyIn(image, "SUB/DEEP/LAST.TXT", "");
    copyIn(image, "SUB/readme.TXT", "case bits");  // each part's case kept by a flag
    copyIn(image, "SUB/NOTES.txt", "case bits");
    copyIn(image, "HID.BIN", "h");
    copyIn(image, "SYS.BIN", "s");
    copyIn(image, "RO.TXT", "r");
    copyIn(image, "PKG.ARC", arcArchive());
    runToolOk({"mattrib", "-i", image, "+h", "::HID.BIN"});
    runToolOk({"mattrib", "-i", image, "+s", "::SYS.BIN"});
    runToolOk({"mattrib", "-i", image, "+r", "::RO.TXT"});

    FatImage fat;
    ASSERT_TRUE(openFatImage(fat, image));
    EXPECT_EQ(fat.type, FatType::fat12);
    EXPECT_EQ(fatVolumeLabel(fat), "WORK");
    EXPECT_EQ(mtoolsLabel(image), "WORK");
    EXPECT_EQ(fatFreeBytes(fat), mtoolsFreeBytes(image));

    SeenTree everything = readerTree(fat, false);
    EXPECT_EQ(everything, mtoolsTree(image));
    EXPECT_EQ(everything.at("HID.BIN").attr, 0x22);
    EXPECT_EQ(everything.at("SYS.BIN").attr, 0x24);
    EXPECT_EQ(everything.at("RO.TXT").attr, 0x21);
    EXPECT_EQ(everything.at("SUB/INNER.DAT").size, 3000);
    EXPECT_EQ(everything.count("SUB/readme.TXT"), 1u);
    EXPECT_EQ(everything.count("SUB/NOTES.txt"), 1u);
    closeFatImage(fat);

    // A DOS search leaves the system file out, and keeps the hidden one.
    ASSERT_TRUE(openFatImage(fat, image));
    SeenTree listed = readerTree(fat, true);
    everything.erase("SYS.BIN");
    EXPECT_EQ(listed, everything);

    // Names: the long name where there is one, the recorded case otherwise,
    // and the DOS name beside it.
    ASSERT_TRUE(openFatImage(fat, image));
    std::vector<FatEntry> root;
    ASSERT_TRUE(listFatDirectory(fat, fatRootDirectory, root));
    std::map<std::string, std::string> dosNames;
    for (const FatEntry& e : root) dosNames[e.name] = e.dosName;
    EXPECT_EQ(dosNames["readme.txt"], "README.TXT");
    EXPECT_EQ(dosNames["Long File Name.txt"], "LONGFI~1.TXT");
    EXPECT_EQ(dosNames["SUB"], "SUB");

    // The archive's bytes come back as stored.
    auto arc = std::find_if(root.begin(), root.end(), [](const FatEntry& e) { return e.name == "PKG.ARC"; });
    ASSERT_NE(arc, root.end());
    FatFile file;
    ASSERT_TRUE(openFatFile(fat, *arc, file));
    std::string back(64, '\0');
    ASSERT_EQ(readFatFile(file, 0, back.data(), back.size()), ssize_t(arcArchive().size()));
    EXPECT_EQ(back.substr(0, arcArchive().size()), arcArchive());
    closeFatImage(fat);
}

struct FatKind {
    const char* name;
    FatType type;
    int sizeKiB;
    std::vector<std::string> mkfs;
};

class FatKinds : public FatImageRead, public ::testing::WithParamInterface<FatKind> {};

// Many files make directories of several clusters (and a FAT32 root that is
// a cluster chain); nested folders, long names and mixed sizes.
TEST_P(FatKinds, LargerTreesReadAsMtoolsReportsThem) {
    const FatKind& kind = GetParam();
    std::string image = makeImage("kind.img", kind.sizeKiB, "KIND LABEL", kind.mkfs);
    std::map<std::string, std::string> files;
    for (int i = 0; i < 60; ++i) files["root file number " + std::to_string(i) + ".txt"] = std::string(i * 37, 'r');
    for (int i = 0; i < 250; ++i) files["BIGDIR/F" + std::to_string(i) + ".DAT"] = std::string(i % 7, 'b');
    files["A/B/C/Deeply nested name.text"] = std::string(5000, 'd');
    files["A/B/short.c"] = "int main;";
    copyTree(image, files);

    FatImage fat;
    ASSERT_TRUE(openFatImage(fat, image));
    EXPECT_EQ(fat.type, kind.type);
    EXPECT_EQ(fatVolumeLabel(fat), "KIND LABEL");
    EXPECT_EQ(fatFreeBytes(fat), mtoolsFreeBytes(image));
    SeenTree tree = readerTree(fat, true);
    EXPECT_EQ(tree.size(), files.size() + 4);  // BIGDIR, A, A/B, A/B/C
    EXPECT_EQ(tree, mtoolsTree(image));
    closeFatImage(fat);
}

INSTANTIATE_TEST_SUITE_P(Types, FatKinds,
                         ::testing::Values(FatKind{"fat12", FatType::fat12, 1440, {"-F", "12"}},
                                           FatKind{"fat16", FatType::fat16, 16384, {"-F", "16"}},
                                           FatKind{"fat32", FatType::fat32, 65536, {"-F", "32"}},
                                           FatKind{"fat32big", FatType::fat32, 300000, {"-F", "32", "-s", "8"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The count of data clusters alone decides the FAT's width: 4084 is FAT12,
// 4085 FAT16. mkfs.fat makes no FAT16 that small, so one of 4087 clusters
// loses its last two.
TEST_F(FatImageRead, FatWidthChangesAt4085Clusters) {
    struct Case {
        const char* name;
        int sizeKiB;
        std::vector<std::string> mkfs;
        int clustersCut;
        FatType type;
    } cases[] = {
        {"4084.img", 2072, {"-a", "-F", "12", "-s", "1", "-R", "4"}, 0, FatType::fat12},
        {"4085.img", 2076, {"-a", "-F", "16", "-s", "1", "-R", "1"}, 2, FatType::fat16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string image = makeImage(c.name, c.sizeKiB, "EDGE", c.mkfs);
        copyIn(image, "SPREAD.BIN", std::string(3000, 's'));
        if (c.clustersCut) {
            std::string boot = fileBytes(image).substr(0, 512);
            int sectors = uint8_t(boot[19]) | uint8_t(boot[20]) << 8;
            sectors -= c.clustersCut;
            patchFile(image, 19, std::string{char(sectors & 0xFF), char(sectors >> 8)});
            std::filesystem::resize_file(image, uint64_t(sectors) * 512);
        }
        RawLayout l = rawLayout(image);
        ASSERT_EQ((std::filesystem::file_size(image) - l.dataOffset) / l.clusterBytes,
                  c.type == FatType::fat12 ? 4084u : 4085u);
        FatImage fat;
        ASSERT_TRUE(openFatImage(fat, image));
        EXPECT_EQ(fat.type, c.type);
        EXPECT_EQ(readerTree(fat, true), mtoolsTree(image));
        EXPECT_EQ(fatFreeBytes(fat), mtoolsFreeBytes(image));
        closeFatImage(fat);
    }
}

// A FAT32 entry keeps the high half of its first cluster apart: a directory
// made after 32 MB of data (512-byte clusters) lies above cluster 65535.
TEST_F(FatImageRead, Fat32DirectoryAboveCluster65535ReadsAsMtoolsReportsIt) {
    std::string image = makeImage("high.img", 40000, "", {"-F", "32", "-s", "1"});
    copyIn(image, "FILLER.BIN", std::string(33 << 20, '\0'));
    makeDir(image, "LATE");
    for (int i = 0; i < 40; ++i) copyIn(image, "LATE/FILE" + std::to_string(i) + ".TXT", std::string(i, 'x'));
    FatImage fat;
    ASSERT_TRUE(openFatImage(fat, image));
    SeenTree tree = readerTree(fat, true);
    EXPECT_EQ(tree.count("LATE/FILE39.TXT"), 1u);
    EXPECT_EQ(tree, mtoolsTree(image));
    closeFatImage(fat);
    ASSERT_TRUE(openFatImage(fat, image));
    std::vector<FatEntry> root;
    ASSERT_TRUE(listFatDirectory(fat, fatRootDirectory, root));
    auto late = std::find_if(root.begin(), root.end(), [](const FatEntry& e) { return e.name == "LATE"; });
    ASSERT_NE(late, root.end());
    EXPECT_GT(late->firstCluster, 65535u);
    closeFatImage(fat);
}

TEST_F(FatImageRead, FragmentedFileReadsAtAnyOffset) {
    std::string image = makeImage("frag.img", 8192, "", {"-F", "16", "-s", "1"});
    std::string content;
    for (int i = 0; i < 6000; ++i) content += char('0' + i % 71);
    copyIn(image, "C.BIN", content);
    FatImage fat;
    ASSERT_TRUE(openFatImage(fat, image));
    std::vector<FatEntry> root;
    ASSERT_TRUE(listFatDirectory(fat, fatRootDirectory, root));
    ASSERT_EQ(root.size(), 1u);
    FatFile file;
    ASSERT_TRUE(openFatFile(fat, root[0], file));
    ASSERT_EQ(file.clusters.size(), 12u);
    std::vector<uint32_t> chain = file.clusters;
    closeFatImage(fat);

    // Move the fifth cluster far away, so the file is in three pieces.
    RawLayout l = rawLayout(image);
    uint32_t moved = 7000;
    std::string bytes = fileBytes(image);
    patchFile(image, l.dataOffset + uint64_t(moved - 2) * 512,
              bytes.substr(l.dataOffset + uint64_t(chain[4] - 2) * 512, 512));
    setFatEntry(image, FatType::fat16, chain[3], moved);
    setFatEntry(image, FatType::fat16, moved, chain[5]);
    setFatEntry(image, FatType::fat16, chain[4], 0);
    ASSERT_EQ(runToolOk({"mtype", "-i", image, "::C.BIN"}), content);

    ASSERT_TRUE(openFatImage(fat, image));
    ASSERT_TRUE(listFatDirectory(fat, fatRootDirectory, root));
    ASSERT_TRUE(openFatFile(fat, root[0], file));
    ASSERT_EQ(file.clusters[4], moved);

    struct Read {
        uint64_t offset;
        size_t count;
        size_t expected;
    };
    for (Read r : {Read{0, 6000, 6000}, Read{511, 2, 2}, Read{1000, 1200, 1200}, Read{1535, 1, 1}, Read{5990, 100, 10},
                   Read{6000, 10, 0}, Read{99999, 10, 0}}) {
        std::string back(r.count, '\0');
        ASSERT_EQ(readFatFile(file, r.offset, back.data(), r.count), ssize_t(r.expected)) << r.offset;
        EXPECT_EQ(back.substr(0, r.expected), content.substr(std::min<size_t>(r.offset, content.size()), r.expected));
    }
    closeFatImage(fat);
}

TEST_F(FatImageRead, LabelsAsDosFindsThem) {
    struct Case {
        const char* mkfsLabel;
        const char* mlabel;
        const char* expected;
    };
    for (Case c : {Case{"", nullptr, ""}, Case{"MY DISK", nullptr, "MY DISK"}, Case{"", "LATER", "LATER"},
                   Case{"FIRST", "SECOND", "SECOND"}}) {
        std::string image = makeImage("label.img", 1440, c.mkfsLabel);
        // Long names in the root come before a label that is added later.
        copyIn(image, "A rather long name.txt", "x");
        if (c.mlabel) runToolOk({"mlabel", "-i", image, std::string("::") + c.mlabel});
        FatImage fat;
        ASSERT_TRUE(openFatImage(fat, image));
        EXPECT_EQ(fatVolumeLabel(fat), c.expected) << c.mkfsLabel;
        EXPECT_EQ(mtoolsLabel(image), c.expected);
        closeFatImage(fat);
        unlink(image.c_str());
    }
}

TEST_F(FatImageRead, WholeDiskImageReadsItsFatPartition) {
    std::string part = makeImage("part.img", 4096, "INSIDE", {"-F", "16", "-s", "1"});
    copyIn(part, "IN.TXT", "inside");
    std::string disk(2048 * 512, '\0');
    disk[510] = '\x55', disk[511] = '\xAA';
    disk[446 + 4] = 0x06;                        // FAT16 partition
    disk[446 + 8] = 0x00, disk[446 + 9] = 0x08;  // starting at sector 2048
    putFileBytes(path("disk.img"), disk + fileBytes(part));

    FatImage fat;
    ASSERT_TRUE(openFatImage(fat, path("disk.img")));
    EXPECT_EQ(fat.volumeOffset, 2048u * 512);
    EXPECT_EQ(fatVolumeLabel(fat), "INSIDE");
    SeenTree tree = readerTree(fat, true);
    ASSERT_EQ(tree.count("IN.TXT"), 1u);
    EXPECT_EQ(tree["IN.TXT"].size, 6);
    closeFatImage(fat);
}

TEST_F(FatImageRead, OnlyImagesCountAsImageFiles) {
    std::string image = makeImage("yes.img", 1440, "");
    writeFile("text.img", std::string(4096, 'x'));
    writeFile("empty.img", "");
    std::filesystem::create_directory(path("folder.img"));
    EXPECT_TRUE(isFatImageFile(image));
    EXPECT_FALSE(isFatImageFile(path("text.img")));
    EXPECT_FALSE(isFatImageFile(path("empty.img")));
    EXPECT_FALSE(isFatImageFile(path("folder.img")));
    EXPECT_FALSE(isFatImageFile(path("missing.img")));
}

}  // namespace
