// Disk images read through the Update screen, as a user reads diskettes:
// given as a drive or typed as a path, catalogued under their labels with
// what mdir reports, labelled through the label dialog.
#include <sys/stat.h>

#include "base/settings.h"
#include "dialogs/read_disks_screen.h"
#include "errors/critical_error.h"
#include "fat_image_support.h"
#include "host_disks.h"
#include "platform/drives.h"
#include "scan/directory_walk.h"
#include "tree_helpers.h"

namespace {

class FatImageScan : public FatImageTest {
protected:
    void SetUp() override {
        FatImageTest::SetUp();
        hideHostDisks(dir);
        settings.archiveRead = true;
    }
    // Runs the screen until it ends; false when its keys ran out first.
    bool runScreen() { return !runsOutOfKeys(readDisksScreen); }
    std::string workImage() {
        std::string image = makeImage("work.img", 1440, "WORK");
        copyIn(image, "README.TXT", "read me\r\n");
        copyIn(image, "Long File Name.txt", "long");
        makeDir(image, "SUB");
        copyIn(image, "SUB/INNER.DAT", std::string(3000, 'i'));
        copyIn(image, "HIDDEN.BIN", "h");
        copyIn(image, "SYSTEM.BIN", "s");
        runToolOk({"mattrib", "-i", image, "+h", "::HIDDEN.BIN"});
        runToolOk({"mattrib", "-i", image, "+s", "::SYSTEM.BIN"});
        std::string arc = std::string("\x1A\x02", 2) + std::string("NOTES.TXT\0\0\0\0", 13) +
                          std::string("\x05\0\0\0\x21\x12\0\0\0\0\x07\0\0\0", 14) + "hello" + std::string("\x1A\0", 2);
        copyIn(image, "SUB/PKG.ARC", arc);
        return image;
    }
    // The entries of a catalogued volume keyed as mtoolsTree keys them.
    SeenTree catalogTree(const CatalogNode* volume) {
        SeenTree tree;
        for (const CatalogNode* d = volume->firstChild; d; d = d->next) {
            std::string where = d->comment ? d->comment->substr(volume->name.size()) : "?";
            if (where.size() >= 4 && where.substr(where.size() - 4) == ".ARC") continue;  // archive members
            for (char& c : where)
                if (c == '\\') c = '/';
            if (!where.empty()) where = where.substr(1) + "/";
            for (const CatalogNode* e = d->firstChild; e; e = e->next)
                tree[where + e->name] = {uint8_t(e->attr & 0x37), int64_t(e->size), uint16_t(e->date)};
        }
        return tree;
    }
};

TEST_F(FatImageScan, ImageCataloguedUnderItsLabelAsMdirReportsIt) {
    std::string image = workImage();
    SeenTree expected = mtoolsTree(image);
    ASSERT_EQ(expected.erase("SYSTEM.BIN"), 1u);
    uint64_t freeBytes = mtoolsFreeBytes(image);

    // As a drive, and typed as a path: the same volume both times.
    for (bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed path" : "drive");
        newCatalog();
        if (typed) {
            press("*", Enter, "work.img", Enter, Esc);
        } else {
            setGivenDrives({{'A', image}});
            press("A", Enter, Esc);
        }
        EXPECT_TRUE(runScreen()) << screenDump();
        EXPECT_EQ(childNames(catalogRoot), std::vector<std::string>{"WORK:"});
        CatalogNode* work = findChild("WORK:", catalogRoot);
        ASSERT_NE(work, nullptr);
        EXPECT_EQ(work->size, double(freeBytes));
        EXPECT_EQ(catalogTree(work), expected);
        CatalogNode* arc = findDirectoryNode("WORK:\\SUB\\PKG.ARC");
        ASSERT_NE(arc, nullptr);
        ASSERT_NE(arc->firstChild, nullptr);
        EXPECT_EQ(arc->firstChild->name, "NOTES.TXT");
        EXPECT_EQ(arc->firstChild->size, 7);
        EXPECT_EQ(lastVolumeRead, "WORK");
    }
}

TEST_F(FatImageScan, UnlabelledImageGetsTheLabelTheUserTypes) {
    std::string image = makeImage("blank.img", 1440, "");
    copyIn(image, "FILE.TXT", "x");
    setGivenDrives({{'A', image}});
    press("A", Enter, "work", Enter, "Y", Esc);
    EXPECT_TRUE(runScreen()) << screenDump();
    EXPECT_NE(findChild("WORK:", catalogRoot), nullptr);
    EXPECT_EQ(mtoolsLabel(image), "WORK");
    EXPECT_EQ(minfoBootLabel(image), "WORK       ");

    // Read again, it is known by that label.
    press("A", Enter, Esc, Esc);
    EXPECT_TRUE(runScreen()) << screenDump();
    EXPECT_EQ(lastVolumeRead, "WORK");
}

TEST_F(FatImageScan, ReadOnlyImageShowsTheBoxAndTheCatalogTakesTheName) {
    std::string image = makeImage("ro.img", 1440, "");
    chmod(image.c_str(), 0444);
    std::string before = fileBytes(image);
    // The real box answers; what it showed is kept for the test.
    static std::vector<std::string> shown;
    shown.clear();
    deviceErrorHandler = [](const DeviceError& error) {
        std::string text = criticalErrorLines(error).error;
        text.erase(0, text.find_first_not_of(' '));
        shown.push_back(text.erase(text.find_last_not_of(' ') + 1));
        return criticalErrorBox(error);
    };
    setGivenDrives({{'A', image}});
    press("A", Enter, "spare", Enter, "Y", "F", Esc);
    EXPECT_TRUE(runScreen()) << screenDump();
    EXPECT_EQ(shown, std::vector<std::string>{"Disk write protected"});
    EXPECT_NE(findChild("SPARE:", catalogRoot), nullptr);
    EXPECT_EQ(fileBytes(image), before);
}

TEST_F(FatImageScan, DamagedImagesDoNotStopTheProgram) {
    std::string image = makeImage("bad.img", 1440, "BAD");
    makeDir(image, "LOOP");
    copyIn(image, "LOOP/IN.TXT", "in");
    copyIn(image, "OK.TXT", "ok");
    RawLayout l = rawLayout(image);
    uint64_t loop = findRawEntry(image, l.rootOffset, "LOOP       ");
    ASSERT_NE(loop, 0u);
    std::string bytes = fileBytes(image);
    uint32_t cluster = uint8_t(bytes[loop + 26]) | (uint8_t(bytes[loop + 27]) << 8);
    // LOOP holds itself once more, and its chain loops.
    uint64_t inner = findRawEntry(image, l.dataOffset + uint64_t(cluster - 2) * l.clusterBytes, "IN      TXT");
    ASSERT_NE(inner, 0u);
    patchFile(image, inner + 32, bytes.substr(loop, 32));
    setFatEntry(image, FatType::fat12, cluster, cluster);
    // A second image whose boot sector is broken.
    std::string broken = makeImage("broken.img", 1440, "BROKEN");
    patchFile(broken, 11, std::string(2, '\0'));

    setGivenDrives({{'A', image}, {'B', broken}});
    press("B", Enter, "A", Enter, Esc);
    EXPECT_TRUE(runScreen()) << screenDump();
    EXPECT_EQ(childNames(catalogRoot), std::vector<std::string>{"BAD:"});
    SeenTree tree = catalogTree(findChild("BAD:", catalogRoot));
    EXPECT_EQ(tree.count("OK.TXT"), 1u);
    EXPECT_EQ(tree.count("LOOP/IN.TXT"), 1u);
    EXPECT_EQ(tree.count("LOOP/LOOP"), 1u);
    EXPECT_EQ(tree.count("LOOP/LOOP/IN.TXT"), 0u);
}

}  // namespace
