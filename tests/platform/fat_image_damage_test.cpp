// Damaged images: the damaged part is skipped, the rest is read, nothing
// hangs and nothing is read outside the image.
#include <unistd.h>

#include "fat_image_support.h"

using namespace std::string_literals;

namespace {

std::string le16(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

class FatImageDamage : public FatImageTest {
protected:
    void SetUp() override {
        FatImageTest::SetUp();
        image = makeImage("base.img", 1440, "BASE");
        copyIn(image, "A.TXT", std::string(1500, 'a'));
        makeDir(image, "SUB");
        makeDir(image, "SUB/DEEP");
        copyIn(image, "SUB/INNER.TXT", "inner");
        copyIn(image, "SUB/DEEP/LAST.TXT", "last");
        copyIn(image, "Long name file.txt", "long");
        layout = rawLayout(image);
        subEntry = findRawEntry(image, layout.rootOffset, "SUB        ");
        aEntry = findRawEntry(image, layout.rootOffset, "A       TXT");
        ASSERT_NE(subEntry, 0u);
        ASSERT_NE(aEntry, 0u);
        std::string bytes = fileBytes(image);
        subCluster = uint8_t(bytes[subEntry + 26]) | (uint8_t(bytes[subEntry + 27]) << 8);
        aCluster = uint8_t(bytes[aEntry + 26]) | (uint8_t(bytes[aEntry + 27]) << 8);
        subOffset = layout.dataOffset + uint64_t(subCluster - 2) * layout.clusterBytes;
        deepEntry = findRawEntry(image, subOffset, "DEEP       ");
        ASSERT_NE(deepEntry, 0u);
    }
    // The first entry of a directory listing with this name, from a reader
    // that has read nothing yet.
    FatEntry entryNamed(FatImage& fat, uint32_t cluster, const std::string& name) {
        std::vector<FatEntry> entries;
        listFatDirectory(fat, cluster, entries);
        for (const FatEntry& e : entries)
            if (e.name == name) return e;
        ADD_FAILURE() << name << " not listed";
        return {};
    }
    std::string image;
    RawLayout layout;
    uint64_t subEntry = 0, aEntry = 0, deepEntry = 0, subOffset = 0;
    uint32_t subCluster = 0, aCluster = 0;
};

TEST_F(FatImageDamage, BootSectorValuesOutOfRangeRefuseTheImage) {
    struct Case {
        const char* what;
        uint64_t offset;
        std::string bytes;
    };
    std::string good = fileBytes(image);
    for (const Case& c :
         {Case{"no bytes per sector", 11, le16(0)}, Case{"3 bytes per sector", 11, le16(3)},
          Case{"8192 bytes per sector", 11, le16(8192)}, Case{"no sectors per cluster", 13, "\x00"s},
          Case{"3 sectors per cluster", 13, "\x03"}, Case{"no reserved sectors", 14, le16(0)},
          Case{"no FATs", 16, "\x00"s}, Case{"no root entries", 17, le16(0)},
          Case{"no sectors", 19, le16(0) + "\xF0" + le16(9) + std::string(8, '\0') + le32(0)},
          Case{"huge sector count", 19, le16(0) + "\xF0" + le16(9) + std::string(8, '\0') + le32(0xFFFFFFFF)},
          Case{"fewer sectors than the FATs", 19, le16(12)}, Case{"media byte", 21, "\x12"},
          Case{"no FAT sectors", 22, le16(0)}, Case{"FAT past the image", 22, le16(0xFFFF)}}) {
        putFileBytes(image, good);
        patchFile(image, c.offset, c.bytes);
        FatImage fat;
        EXPECT_FALSE(openFatImage(fat, image)) << c.what;
        EXPECT_FALSE(isFatImageFile(image)) << c.what;
    }
    putFileBytes(image, good.substr(0, 3000));
    FatImage fat;
    EXPECT_FALSE(openFatImage(fat, image)) << "the FAT is cut short";
}

TEST_F(FatImageDamage, TruncatedImageReadsWhatIsThere) {
    truncate(image.c_str(), off_t(layout.dataOffset + 512));
    FatImage fat;
    ASSERT_TRUE(openFatImage(fat, image));
    EXPECT_EQ(fatVolumeLabel(fat), "BASE");
    FatEntry sub = entryNamed(fat, fatRootDirectory, "SUB");
    std::vector<FatEntry> entries;
    EXPECT_FALSE(listFatDirectory(fat, sub.firstCluster, entries)) << "SUB lies past the end";
    // A.TXT starts in the one cluster left and is cut there.
    closeFatImage(fat);
    ASSERT_TRUE(openFatImage(fat, image));
    FatEntry a = entryNamed(fat, fatRootDirectory, "A.TXT");
    FatFile file;
    ASSERT_TRUE(openFatFile(fat, a, file));
    std::string back(1500, '\0');
    ssize_t got = readFatFile(file, 0, back.data(), back.size());
    EXPECT_LT(got, 1500);
    EXPECT_EQ(back.substr(0, size_t(std::max<ssize_t>(got, 0))), std::string(size_t(std::max<ssize_t>(got, 0)), 'a'));
    EXPECT_EQ(readFatFile(file, 1400, back.data(), 100), 0);
}

TEST_F(FatImageDamage, LoopingOrSelfContainingDirectoriesAreReadOnce) {
    struct Case {
        const char* what;
        bool loopChain;
        uint32_t deepCluster;
    };
    std::string good = fileBytes(image);
    for (const Case& c : {Case{"chain loops on itself", true, 0xFFFF}, Case{"DEEP is SUB itself", false, subCluster},
                          Case{"DEEP is the root", false, 0}, Case{"DEEP is past the volume", false, 4000},
                          Case{"DEEP is a reserved cluster", false, 1}}) {
        putFileBytes(image, good);
        if (c.loopChain) setFatEntry(image, FatType::fat12, subCluster, subCluster);
        if (c.deepCluster != 0xFFFF) patchFile(image, deepEntry + 26, le16(c.deepCluster));
        FatImage fat;
        ASSERT_TRUE(openFatImage(fat, image)) << c.what;
        SeenTree tree = readerTree(fat, true);
        EXPECT_EQ(tree.count("SUB/INNER.TXT"), 1u) << c.what;
        EXPECT_EQ(tree.count("Long name file.txt"), 1u) << c.what;
        EXPECT_EQ(tree.count("SUB/DEEP/LAST.TXT"), c.loopChain ? 1u : 0u) << c.what;
        closeFatImage(fat);
    }
}

TEST_F(FatImageDamage, TwoDirectoriesSharingClustersAreReadOnce) {
    patchFile(image, aEntry + 11, "\x10");            // A.TXT becomes a directory ...
    patchFile(image, aEntry + 26, le16(subCluster));  // ... holding what SUB holds
    FatImage fat;
    ASSERT_TRUE(openFatImage(fat, image));
    SeenTree tree = readerTree(fat, true);
    EXPECT_EQ(tree.count("SUB/INNER.TXT") + tree.count("A.TXT/INNER.TXT"), 1u);
}

TEST_F(FatImageDamage, BrokenFileChainsEndTheFileThere) {
    struct Case {
        const char* what;
        uint32_t second;
        ssize_t readable;
    };
    std::string good = fileBytes(image);
    for (const Case& c :
         {Case{"free cluster", 0, 1024}, Case{"bad cluster", 0xFF7, 1024}, Case{"past the volume", 4000, 1024},
          Case{"ends early", 0xFFF, 1024}, Case{"loops back", aCluster, 1500}}) {
        putFileBytes(image, good);
        setFatEntry(image, FatType::fat12, aCluster + 1, c.second);
        FatImage fat;
        ASSERT_TRUE(openFatImage(fat, image));
        FatFile file;
        ASSERT_TRUE(openFatFile(fat, entryNamed(fat, fatRootDirectory, "A.TXT"), file)) << c.what;
        std::string back(4000, '\0');
        EXPECT_EQ(readFatFile(file, 0, back.data(), back.size()), c.readable) << c.what;
        closeFatImage(fat);
    }
    // A size larger than the chain gives what the chain holds.
    putFileBytes(image, good);
    patchFile(image, aEntry + 28, le32(0xFFFFFFF0));
    FatImage fat;
    ASSERT_TRUE(openFatImage(fat, image));
    FatEntry a = entryNamed(fat, fatRootDirectory, "A.TXT");
    EXPECT_EQ(a.size, 0xFFFFFFF0u);
    FatFile file;
    ASSERT_TRUE(openFatFile(fat, a, file));
    std::string back(4000, '\0');
    EXPECT_EQ(readFatFile(file, 0, back.data(), back.size()), 1536);
    EXPECT_EQ(readFatFile(file, 0xFFFFFF00, back.data(), 16), 0);
}

TEST_F(FatImageDamage, LongNamesThatDoNotBelongFallBackToTheDosName) {
    uint64_t shortEntry = findRawEntry(image, layout.rootOffset, "LONGNA~1TXT");
    ASSERT_NE(shortEntry, 0u);
    std::string good = fileBytes(image);
    struct Case {
        const char* what;
        uint64_t offset;
        std::string bytes;
        const char* name;
    };
    for (const Case& c : {Case{"checksum", shortEntry - 32 + 13, "\x00"s, "LONGNA~1.TXT"},
                          Case{"short name changed", shortEntry, "LONGNB", "LONGNB~1.TXT"},
                          Case{"missing piece", shortEntry - 64, "\xE5", "LONGNA~1.TXT"},
                          Case{"bad ordinal", shortEntry - 32, "\x07", "LONGNA~1.TXT"}}) {
        putFileBytes(image, good);
        patchFile(image, c.offset, c.bytes);
        FatImage fat;
        ASSERT_TRUE(openFatImage(fat, image));
        SeenTree tree = readerTree(fat, true);
        EXPECT_EQ(tree.count("Long name file.txt"), 0u) << c.what;
        EXPECT_EQ(tree.count(c.name), 1u) << c.what;
        EXPECT_EQ(tree.size(), 6u) << c.what;
        closeFatImage(fat);
    }
}

}  // namespace
