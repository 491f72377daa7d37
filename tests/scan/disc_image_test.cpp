// CD and DVD images read as drives and typed paths: the tree, the label,
// no free space, and archives inside read like archives on a disk.
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <sstream>

#include <cerrno>
#include "platform/file_io.h"
#include "scan/archive_reader.h"
#include "scan/directory_walk.h"
#include "scan_fixture.h"
#include "shell/command_line.h"

namespace {

std::string run(const std::string& command) { return toolOutput(command); }

class DiscImageTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        makeDir("src/docs/deep");
        makeDir("src/empty");
        writeFile("src/readme.txt", "read me\n");
        writeFile("src/docs/Große Datei.bin", std::string(70000, 'g'));
        writeFile("src/docs/deep/note.txt", "deep");
        link(path("src/docs/deep/note.txt").c_str(), path("src/docs/same note.txt").c_str());
        setModified(path("src/readme.txt"), localNoon(1999, 9, 9));
        makeDir("pack");
        writeFile("pack/m1.txt", "member one");
        run("cd '" + path("pack") + "' && zip -q '" + path("src/docs/pack.zip") + "' m1.txt");
    }
    // "path|size|date" of every file, directories as "path\" lines, from the
    // catalog of a volume read (location texts give the directories).
    std::vector<std::string> catalogued(CatalogNode* v) {
        std::vector<std::string> out;
        for (CatalogNode* d = v->firstChild; d; d = d->next) {
            std::string dir = d->comment ? *d->comment : "";
            if (dir.ends_with(".zip")) continue;
            for (CatalogNode* e = d->firstChild; e; e = e->next)
                out.push_back(dir + "\\" + e->name +
                              (e->attr & attrDirectory ? "\\" : "|" + std::to_string(int64_t(e->size))));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The same from isoinfo's listing of the image.
    std::vector<std::string> isoinfoListing(const std::string& image, const char* names) {
        std::vector<std::string> out;
        std::string directory;
        // isoinfo prints Joliet names in Latin-1.
        std::string recode = std::string(names) == "-J" ? " | iconv -f ISO-8859-1 -t UTF-8" : "";
        std::istringstream in(run("isoinfo " + std::string(names) + " -l -i '" + image + "'" + recode));
        for (std::string l; std::getline(in, l);) {
            if (l.starts_with("Directory listing of ")) directory = l.substr(21, l.size() - 22);
            if (l.size() < 40 || (l[0] != '-' && l[0] != 'd')) continue;
            std::string name = l.substr(l.find(']') + 3);
            while (name.ends_with(" ")) name.pop_back();
            if (name == "." || name == "..") continue;
            std::string p = directory + "/" + name;
            std::replace(p.begin(), p.end(), '/', '\\');
            std::istringstream w(l);
            std::string perm, links, uid, gid, size;
            w >> perm >> links >> uid >> gid >> size;
            out.push_back(p + (l[0] == 'd' ? "\\" : "|" + size));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(DiscImageTest, ImagesReadAsTheirToolListsThem) {
    const struct {
        const char* name;
        const char* command;
        const char* isoinfoNames;
        const char* label;
    } cases[] = {
        {"rr.iso", "genisoimage -quiet -R -J -V 'MY DISC' -o %A .", "-R", "MY DISC:"},
        {"joliet.iso", "genisoimage -quiet -J -V Joliet -o %A .", "-J", "Joliet:"},
        {"xorriso.iso", "xorriso -as mkisofs -quiet -R -J -V XO_DISC -o %A . 2>/dev/null", "-R", "XO_DISC:"},
        {"nolabel.iso", "genisoimage -quiet -R -V '' -o %A .", "-R", ":"},
        // Joliet holds 16 characters of the label, the primary descriptor all of it.
        {"long.iso", "genisoimage -quiet -J -V A_LABEL_OF_TWENTY_SIX_CHARS -o %A .", "-J",
         "A_LABEL_OF_TWENTY_SIX_CHARS:"},
        {"mixed.iso", "genisoimage -quiet -J -V 'Holiday Photos 2024' -o %A .", "-J", "Holiday Photos 2024:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string command = c.command;
        command.replace(command.find("%A"), 2, "'" + path(c.name) + "'");
        run("cd '" + path("src") + "' && " + command);
        CatalogNode* v = readPath(c.name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->name, c.label);
        EXPECT_EQ(v->size, 0) << "a disc has no free space";
        EXPECT_EQ(catalogued(v), isoinfoListing(path(c.name), c.isoinfoNames));
        CatalogNode* archive = directoryOf(v, "\\docs\\pack.zip");
        ASSERT_NE(archive, nullptr) << treeText(v);
        ASSERT_NE(archive->firstChild, nullptr);
        EXPECT_EQ(archive->firstChild->name, "m1.txt");
        EXPECT_EQ(archive->firstChild->size, 10);
        EXPECT_EQ(findChild("pack.zip", directoryOf(v, "\\docs"))->comment, nullptr);
    }
}

TEST_F(DiscImageTest, ADriveLetterStandsForAnImage) {
    run("cd '" + path("src") + "' && genisoimage -quiet -R -J -V DRIVE_D -o '" + path("d.iso") + "' .");
    mapDriveA("d.iso");
    CatalogNode* v = newNode();
    pathSource = false;
    ASSERT_EQ(readVolume(v, "A"), VolumeRead::read);
    closeScanVolume();
    EXPECT_EQ(v->name, "DRIVE_D:");
    CatalogNode* root = directoryOf(v, "");
    ASSERT_NE(root, nullptr);
    CatalogNode* readme = findChild("readme.txt", root);
    ASSERT_NE(readme, nullptr);
    EXPECT_EQ(readme->date, ((1999 - 1980) << 9) | (9 << 5) | 9);
    EXPECT_NE(directoryOf(v, "\\empty"), nullptr) << "an empty directory still has its node";
    freeDetachedSubtree(v);
}

// Every entry of the tree below v, as "path" with its attribute byte.
void collect(const CatalogNode* v, std::vector<std::pair<std::string, int>>& out) {
    for (const CatalogNode* d = v->firstChild; d; d = d->next)
        for (const CatalogNode* e = d->firstChild; e; e = e->next)
            out.push_back({(d->comment ? *d->comment : "") + "\\" + e->name, e->attr});
}

// A dot-file is hidden, as on a disk; a hostile image's ".." names stay
// inside the directory that lists them and never become entries.
TEST_F(DiscImageTest, DotFilesAreHiddenAndDotDotNamesGoNowhere) {
    makeDir("odd/sub");
    writeFile("odd/.secret", "s");
    writeFile("odd/sub/zz", "z");
    run("cd '" + path("odd") + "' && genisoimage -quiet -R -V ODD -o '" + path("odd.iso") + "' .");
    std::string bytes = fileBytes(path("odd.iso"));
    // The Rock Ridge name of sub/zz, turned into "..".
    std::string name = std::string("NM\x07\x01\x00zz", 7);
    size_t at = bytes.find(name);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at + 5, 2, "..");
    writeFile("odd.iso", bytes);
    CatalogNode* v = readPath("odd.iso");
    ASSERT_NE(v, nullptr);
    std::vector<std::pair<std::string, int>> entries;
    collect(v, entries);
    bool secretSeen = false;
    for (const auto& [where, attr] : entries) {
        EXPECT_FALSE(where.ends_with("\\..")) << where;
        if (where.ends_with("\\.secret")) {
            secretSeen = true;
            EXPECT_EQ(attr & attrHidden, attrHidden);
        } else {
            EXPECT_EQ(attr & attrHidden, 0) << where;
        }
    }
    EXPECT_TRUE(secretSeen) << treeText(v);
}

TEST_F(DiscImageTest, DamagedImagesKeepWhatWasReadAndOtherFilesAreNoVolume) {
    run("cd '" + path("src") + "' && genisoimage -quiet -R -J -V CUT -o '" + path("cut.iso") + "' .");
    std::string bytes = fileBytes(path("cut.iso"));
    writeFile("cut.iso", bytes.substr(0, 40 * 2048));
    CatalogNode* v = readPath("cut.iso");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->name, "CUT:");
    writeFile("text.iso", "not an image at all");
    EXPECT_EQ(readPath("text.iso"), nullptr);
}

std::vector<std::string> boxPaths;
DeviceAnswer failAndRecord(const DeviceError& e) {
    boxPaths.push_back(e.path);
    return DeviceAnswer::fail;
}

TEST_F(DiscImageTest, AFailingMediumReachesTheBoxWhereverTheImageIsRead) {
    run("cd '" + path("src") + "' && genisoimage -quiet -R -J -V FAILS -o '" + path("d.iso") + "' .");
    deviceErrorHandler = failAndRecord;
    int boxes = 0;
    for (int nth = 1; nth <= 12; ++nth) {
        SCOPED_TRACE(nth);
        boxPaths.clear();
        failNextOperationOn("d.iso", EIO, nth);
        CatalogNode* v = readPath("d.iso");
        failNextOperationOn("", 0);
        if (boxPaths.empty()) continue;
        ++boxes;
        EXPECT_EQ(boxPaths, std::vector<std::string>{"d.iso"});
        // Fail on the label's sector leaves the disc without a label (the dialog asks).
        if (v) { EXPECT_TRUE(v->name == "FAILS:" || v->name == ":") << v->name; }
    }
    deviceErrorHandler = nullptr;
    EXPECT_GE(boxes, 4) << "the stat, the open, the listing and the label all meet the failure";
}

}  // namespace
