// The box where the screens meet disk and device errors: reading a volume,
// saving the catalog, printing.
#include "errors/exit_handler.h"
#include "harness.h"

#include <cerrno>
#include <filesystem>

#include "browser/print.h"
#include "catalog/catalog_tree.h"
#include "devices/printer.h"
#include "dialogs/catalog_dialogs.h"
#include "dialogs/read_disks_screen.h"
#include "errors/critical_error.h"
#include "platform/drives.h"
#include "platform/file_io.h"

namespace {
std::vector<std::string> boxes;  // rows 16-17 of each critical-error box shown
std::vector<bool> boxWasUp;      // per key wait: was a box on the screen

void recordBoxes(bool wait) {
    if (wait) {
        bool up = rowText(15).find("Critical Error") != std::string::npos;
        boxWasUp.push_back(up);
        if (up) boxes.push_back(rowText(16) + "\n" + rowText(17));
    }
}

std::vector<std::string> volumeNames() {
    std::vector<std::string> names;
    for (CatalogNode* n = catalogRoot ? catalogRoot->firstChild : nullptr; n; n = n->next) names.push_back(n->name);
    return names;
}

class Routing : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        boxes.clear();
        boxWasUp.clear();
        watchKeyReads(recordBoxes);
        deviceErrorHandler = criticalErrorBox;
        std::filesystem::create_directories(path("disk/sub"));
        writeFile("disk/README.TXT", "read me\n");
        setGivenDrives({{'A', path("disk")}});
    }
    bool boxSaid(std::string_view text) const {
        for (const std::string& box : boxes)
            if (box.find(text) != std::string::npos) return true;
        return false;
    }
};
}  // namespace

TEST_F(Routing, DriveNotReadyWhileReadingAVolume) {
    struct Case {
        const char* answer;
        bool read;
    };
    for (Case c : {Case{"R", true}, Case{"r", true}, Case{"F", false}}) {
        SCOPED_TRACE(c.answer);
        boxes.clear();
        newCatalog();
        failNextOperationOn(path("disk"), ENOMEDIUM);
        press(c.answer);
        if (c.read) press(Enter, "n");  // the label dialog: generated label, not written
        std::optional<std::string> result = acceptVolume("A");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxSaid("Disk drive not ready")) << boxes[0];
        EXPECT_TRUE(boxSaid("Temporary situation drive A: files area")) << boxes[0];
        EXPECT_EQ(result.has_value(), c.read);
        EXPECT_EQ(volumeNames(), c.read ? std::vector<std::string>{"DISK1:"} : std::vector<std::string>{});
        EXPECT_EQ(catalogChanged, c.read);
        EXPECT_EQ(scriptedKeysLeft(), 0);
    }
}

TEST_F(Routing, IgnoredReadErrorInAnArchiveLetsTheReadGoOn) {
    // A one-member archive; its first read fails.
    std::string header("\x1a\x02MEMBER.TXT\0\0\0", 15);
    header += std::string("\0\0\0\0\x21\x28\0\0\0\0\x05\0\0\0", 14);
    writeFile("disk/X.ARC", header + std::string("\x1a\0", 2));
    failNextOperationOn("X.ARC", EIO, 2);  // the open goes through, the read fails
    press("I", Enter, "n");
    EXPECT_TRUE(acceptVolume("A").has_value());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxSaid("Read error")) << boxes[0];
    EXPECT_EQ(volumeNames(), std::vector<std::string>{"DISK1:"});
}

TEST_F(Routing, AbortWhileReadingEndsWithStatus255) {
    EXPECT_EXIT(
        {
            failNextOperationOn(path("disk"), ENOMEDIUM);
            press("A");
            std::exit(runGuarded([] {
                acceptVolume("A");
                return 0;
            }));
        },
        ::testing::ExitedWithCode(255), "");
}

TEST_F(Routing, SaveToAReadOnlyMedium) {
    struct Case {
        const char* answer;
        bool saved;
    };
    for (Case c : {Case{"F", false}, Case{"I", false}, Case{"R", true}}) {
        SCOPED_TRACE(c.answer);
        boxes.clear();
        writeFile("CATALOG.CAT", "");
        CatalogNode* volume = newNode("NEW:");
        volume->attr = 0x18;
        insertChild(volume, catalogRoot);
        catalogChanged = true;
        failNextOperationOn("CATALOG.CAT", EROFS);
        press(Enter, "Y", c.answer);  // Y: it replaces a file it did not load
        if (!c.saved) press(" ");     // the message that it was not saved
        saveCatalogDialog(17, 8);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxSaid("Disk write protected")) << boxes[0];
        EXPECT_TRUE(boxSaid("Media Error file CATALOG.CAT")) << boxes[0];
        EXPECT_EQ(readFile("CATALOG.CAT").empty(), !c.saved);
        EXPECT_EQ(catalogChanged, !c.saved);
        // No half-written file beside it.
        int files = 0;
        for (auto& entry : std::filesystem::directory_iterator(dir)) files += entry.is_regular_file();
        EXPECT_EQ(files, 1);
        EXPECT_EQ(rowText(15).find("Critical Error"), std::string::npos);
        disposeSubtree(volume);
    }
}

TEST_F(Routing, PrinterThatFails) {
    CatalogNode* volume = newNode("DISK1:");
    volume->attr = 0x18;
    insertChild(volume, catalogRoot);
    EntryList list;
    list.items.push_back(volume);
    setPrinterDestination(path("lp0"));
    struct Case {
        int err;
        const char* answer;
        const char* text;
        bool printed;
    };
    const Case cases[] = {
        {EIO, "R", "Write error - Printer Error?", true},
        {ENOSPC, "F", "Printer out of paper", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        boxes.clear();
        std::filesystem::remove(path("lp0"));
        failNextOperationOn("lp0", c.err, 2);  // the open goes through, the output fails
        press(c.answer);
        printToFile = false;
        printList(list);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxSaid(c.text)) << boxes[0];
        EXPECT_TRUE(boxSaid("character device LP0     ")) << boxes[0];
        EXPECT_EQ(readFile("lp0").find("DISK1") != std::string::npos, c.printed) << readFile("lp0");
    }
}
