// Writing volume labels into images, checked with mlabel, minfo and fsck.fat.
#include <sys/stat.h>

#include "fat_image_support.h"
#include "platform/fat_label.h"
#include "platform/file_io.h"

namespace {

class FatImageLabel : public FatImageTest {
protected:
    // fsck.fat finds nothing to repair (-n: no changes).
    void expectClean(const std::string& image) {
        int status;
        std::string out = runTool({"fsck.fat", "-n", image}, &status);
        EXPECT_EQ(status, 0) << out;
    }
    std::string labelRead(const std::string& image) {
        FatImage fat;
        if (!openFatImage(fat, image)) return "<unreadable>";
        std::string label = fatVolumeLabel(fat);
        closeFatImage(fat);
        return label;
    }
};

struct LabelCase {
    const char* name;
    std::vector<std::string> mkfs;
    int sizeKiB;
    const char* oldLabel;  // "" for none
};

class FatLabelKinds : public FatImageLabel, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(FatLabelKinds, WrittenLabelIsWhatTheToolsReport) {
    const LabelCase& c = GetParam();
    std::string image = makeImage("label.img", c.sizeKiB, c.oldLabel, c.mkfs);
    copyIn(image, "A long file name.txt", "content");
    makeDir(image, "SUB");
    SeenTree before = mtoolsTree(image);

    ASSERT_TRUE(writeFatLabel(image, "NEW LABEL"));
    EXPECT_EQ(mtoolsLabel(image), "NEW LABEL");
    EXPECT_EQ(minfoBootLabel(image), "NEW LABEL  ");
    EXPECT_EQ(labelRead(image), "NEW LABEL");
    EXPECT_EQ(mtoolsTree(image), before);
    expectClean(image);

    // Writing again renames the one label entry.
    ASSERT_TRUE(writeFatLabel(image, "SECOND"));
    EXPECT_EQ(mtoolsLabel(image), "SECOND");
    EXPECT_EQ(minfoBootLabel(image), "SECOND     ");
    std::string root = fileBytes(image).substr(rawLayout(image).rootOffset, 4096);
    EXPECT_EQ(root.find("NEW LABEL"), std::string::npos);
    expectClean(image);
}

INSTANTIATE_TEST_SUITE_P(Types, FatLabelKinds,
                         ::testing::Values(LabelCase{"fat12none", {"-F", "12"}, 1440, ""},
                                           LabelCase{"fat12old", {"-F", "12"}, 1440, "OLD"},
                                           LabelCase{"fat16none", {"-F", "16"}, 16384, ""},
                                           LabelCase{"fat32none", {"-F", "32"}, 65536, ""},
                                           LabelCase{"fat32old", {"-F", "32"}, 65536, "OLD"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FatImageLabel, LabelTakesAFreedSlotAndKeepsTheDirectoryEnd) {
    std::string image = makeImage("slots.img", 1440, "");
    copyIn(image, "FIRST.TXT", "1");
    copyIn(image, "SECOND.TXT", "2");
    runToolOk({"mdel", "-i", image, "::FIRST.TXT"});
    ASSERT_TRUE(writeFatLabel(image, "REUSED"));
    uint64_t rootOffset = rawLayout(image).rootOffset;
    EXPECT_EQ(findRawEntry(image, rootOffset, "REUSED     "), rootOffset);
    EXPECT_EQ(mtoolsLabel(image), "REUSED");
    expectClean(image);

    // A label put where the directory ended ends it again, whatever was
    // left behind in the slot after it.
    std::string fresh = makeImage("end.img", 1440, "");
    copyIn(fresh, "ONLY.TXT", "1");
    uint64_t junkAt = rawLayout(fresh).rootOffset + 64;
    patchFile(fresh, junkAt, "JUNK    TXT");
    ASSERT_TRUE(writeFatLabel(fresh, "ENDS"));
    EXPECT_EQ(fileBytes(fresh)[junkAt], '\0');
    SeenTree tree = mtoolsTree(fresh);
    EXPECT_EQ(tree.size(), 1u);
    expectClean(fresh);
}

TEST_F(FatImageLabel, FullRootDirectoryTakesNoLabel) {
    std::string image = makeImage("full.img", 1440, "", {"-r", "16"});
    std::vector<std::string> argv = {"mcopy", "-i", image};
    for (int i = 0; i < 16; ++i) {
        std::string host = path("F" + std::to_string(i) + ".TXT");
        putFileBytes(host, "x");
        argv.push_back(host);
    }
    argv.push_back("::");
    runToolOk(argv);
    std::string before = fileBytes(image);
    EXPECT_FALSE(writeFatLabel(image, "NOROOM"));
    EXPECT_EQ(fileBytes(image), before);
}

TEST_F(FatImageLabel, ReadOnlyImageIsAWriteProtectedDisk) {
    std::string image = makeImage("ro.img", 1440, "OLD");
    chmod(image.c_str(), 0444);
    std::string before = fileBytes(image);

    static std::vector<DeviceError> seen;
    static std::string imagePath;
    seen.clear();
    imagePath = image;
    // Fail first, then (after the user "removes the tab") retry.
    deviceErrorHandler = [](const DeviceError& e) {
        seen.push_back(e);
        return DeviceAnswer::fail;
    };
    EXPECT_FALSE(writeFatLabel(image, "NEW"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].err, EROFS);
    EXPECT_TRUE(seen[0].writing);
    EXPECT_EQ(fileBytes(image), before);

    seen.clear();
    deviceErrorHandler = [](const DeviceError& e) {
        seen.push_back(e);
        chmod(imagePath.c_str(), 0644);
        return DeviceAnswer::retry;
    };
    EXPECT_TRUE(writeFatLabel(image, "NEW"));
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(mtoolsLabel(image), "NEW");
}

TEST_F(FatImageLabel, DeviceErrorWhileWritingReachesTheBox) {
    std::string image = makeImage("eio.img", 1440, "OLD");
    static int calls;
    calls = 0;
    deviceErrorHandler = [](const DeviceError& e) {
        ++calls;
        EXPECT_EQ(e.err, EIO);
        return DeviceAnswer::fail;
    };
    // Every step, reading or writing, goes through the file layer: fail each
    // one in turn.
    for (int n = 1; n <= 8; ++n) {
        failFileOperationAfter(n, EIO);
        writeFatLabel(image, "NEW");
    }
    failFileOperationAfter(0, 0);
    EXPECT_EQ(calls, 8);
    // Whatever step failed, the image is still readable with a label.
    std::string label = labelRead(image);
    EXPECT_TRUE(label == "OLD" || label == "NEW") << label;
    expectClean(image);
}

TEST_F(FatImageLabel, LabelTextBecomesCodePage437) {
    std::string image = makeImage("cp.img", 1440, "");
    ASSERT_TRUE(writeFatLabel(image, "ÄRGER€LONGERTHAN"));
    std::string root = fileBytes(image).substr(rawLayout(image).rootOffset, 32);
    EXPECT_EQ(root.substr(0, 11), "\x8eRGER_LONGE");
    EXPECT_EQ(labelRead(image), "ÄRGER_LONGE");
    // σ is E5h, the mark of a free entry: stored as 05h, as DOS does.
    ASSERT_TRUE(writeFatLabel(image, "σIGMA"));
    root = fileBytes(image).substr(rawLayout(image).rootOffset, 32);
    EXPECT_EQ(root.substr(0, 11), "\x05IGMA      ");
    EXPECT_EQ(labelRead(image), "σIGMA");
}

}  // namespace
