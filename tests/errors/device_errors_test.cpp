// The box answering real failures of the file layer.
#include "errors/exit_handler.h"
#include "harness.h"

#include <sys/mount.h>
#include <sys/resource.h>
#include <cerrno>
#include <filesystem>

#include "base/text.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_tree.h"
#include "catalog/defaults_file.h"
#include "errors/critical_error.h"
#include "errors/error_texts.h"
#include "platform/file_io.h"

namespace {
std::vector<std::string> boxTexts;  // row 16 and 17 of each box shown

void recordBox(bool wait) {
    if (wait) boxTexts.push_back(rowText(16) + "\n" + rowText(17));
}

class DeviceErrors : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        boxTexts.clear();
        watchKeyReads(recordBox);
        deviceErrorHandler = criticalErrorBox;
    }
    std::vector<std::string> readLines(const std::string& name, int* error) {
        InputFile file;
        std::vector<std::string> lines;
        if (openInput(file, name)) {
            std::string line;
            while (readLine(file, line)) lines.push_back(line);
            *error = file.error;
            closeInput(file);
        }
        return lines;
    }
    int filesInDir() const {
        int n = 0;
        for (auto& entry : std::filesystem::directory_iterator(dir)) (void)entry, ++n;
        return n;
    }
};
}  // namespace

TEST_F(DeviceErrors, ReadErrorAnswers) {
    writeFile("A.TXT", "hello\r\nworld\r\n");
    struct Case {
        const char* keys;
        std::vector<std::string> lines;
        int error;
    };
    const Case cases[] = {
        {"R", {"hello", "world"}, 0},  // the read is made again and succeeds
        {"I", {}, 0},                  // as if it had succeeded, with nothing read
        {"F", {}, EIO},                // the read fails with its error
    };
    for (const Case& c : cases) {
        boxTexts.clear();
        failFileOperationAfter(2, EIO);  // the open goes through, the first read fails
        press(c.keys);
        int error = -1;
        EXPECT_EQ(readLines("A.TXT", &error), c.lines) << c.keys;
        EXPECT_EQ(error, c.error) << c.keys;
        ASSERT_EQ(boxTexts.size(), 1u) << c.keys;
        EXPECT_NE(boxTexts[0].find("Read error"), std::string::npos) << boxTexts[0];
        EXPECT_EQ(scriptedKeysLeft(), 0);
    }
}

TEST_F(DeviceErrors, RetryThatFailsAgainShowsTheBoxAgain) {
    writeFile("A.TXT", "x\n");
    failNextFileOperation(ENOMEDIUM);
    // The first answer retries into a second failure, the second succeeds.
    watchKeyReads([](bool wait) {
        recordBox(wait);
        if (wait && boxTexts.size() == 1) failNextFileOperation(ENOMEDIUM);
    });
    press("r", "r");
    InputFile file;
    EXPECT_TRUE(openInput(file, "A.TXT"));
    EXPECT_EQ(boxTexts.size(), 2u);
    closeInput(file);
}

TEST_F(DeviceErrors, AbortEndsWithStatus255) {
    writeFile("A.TXT", "x\n");
    EXPECT_EXIT(
        {
            failNextFileOperation(ENOMEDIUM);
            press("A");
            std::exit(runGuarded([] {
                InputFile file;
                openInput(file, "A.TXT");
                return 0;
            }));
        },
        ::testing::ExitedWithCode(255), "");
}

TEST_F(DeviceErrors, IgnoreCannotOpenAFile) {
    writeFile("A.TXT", "x\n");
    failNextFileOperation(ENOMEDIUM);
    press("I");
    InputFile file;
    EXPECT_FALSE(openInput(file, "A.TXT"));
    EXPECT_EQ(errno, ENOMEDIUM);
    EXPECT_EQ(file.fd, -1);
}

TEST_F(DeviceErrors, OrdinaryFailuresAreQuiet) {
    failNextFileOperation(ENOENT);
    InputFile file;
    EXPECT_FALSE(openInput(file, "A.TXT"));
    EXPECT_TRUE(boxTexts.empty());
}

TEST_F(DeviceErrors, SaveOnAReadOnlyMediumLeavesTheOldFile) {
    writeFile("OLD.CAT", "old\r\n");
    struct Case {
        int failingOperation;  // 1 create, 2 write, 3 sync, 4 rename
        const char* keys;
        bool saved;
    };
    const Case cases[] = {
        {1, "F", false},
        {1, "R", true},
        {2, "F", false},
        {3, "F", false},
        {4, "F", false},
        // Ignore stands in for the sync only: it comes before the rename.
        {3, "I", true},
        // Ignoring a failed rename would call a save made that was not.
        {4, "I", false},
    };
    for (const Case& c : cases) {
        boxTexts.clear();
        failFileOperationAfter(c.failingOperation, EROFS);
        press(c.keys);
        OutputFile out;
        bool ok = createOutput(out, "OLD.CAT", true);
        if (ok) {
            writeOutput(out, "new\r\n");
            ok = closeOutput(out);
        }
        EXPECT_EQ(ok, c.saved) << c.failingOperation << c.keys;
        EXPECT_EQ(readFile("OLD.CAT"), c.saved ? "new\r\n" : "old\r\n") << c.failingOperation << c.keys;
        EXPECT_EQ(filesInDir(), 1) << "a temporary file was left behind";
        ASSERT_EQ(boxTexts.size(), 1u);
        EXPECT_NE(boxTexts[0].find("Disk write protected"), std::string::npos) << boxTexts[0];
        writeFile("OLD.CAT", "old\r\n");
    }
}

// Over the file-size limit (ulimit -f) the save must not be killed: the box
// answers it like a full medium and the temporary file goes.
TEST_F(DeviceErrors, FileSizeLimitGoesToTheBoxNotToAnEnd) {
    for (int i = 0; i < 200; ++i) insertChild(newNode("VOLUME" + std::to_string(i) + ":"), catalogRoot);
    auto saveOverTheLimit = [this] {
        installErrorHandlers();
        press("F");
        struct rlimit limit = {1000, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        if (writeCatalogFile("CATALOG.CAT", catalogRoot).ok()) return 1;
        if (boxTexts.size() != 1 || boxTexts[0].find("Write error") == std::string::npos) return 2;
        return filesInDir() == 0 ? 0 : 3;
    };
    EXPECT_EXIT(std::_Exit(saveOverTheLimit()), ::testing::ExitedWithCode(0), "");
}

TEST_F(DeviceErrors, PrinterErrors) {
    struct Case {
        int err;
        const char* keys;
        int code;
        bool printed;
    };
    const Case cases[] = {
        {EIO, "R", 29, true},
        {ENXIO, "F", 21, false},
        {ENOSPC, "R", 28, true},
        {ENOSPC, "F", 28, false},
    };
    for (const Case& c : cases) {
        boxTexts.clear();
        std::filesystem::remove(path("lp0"));
        OutputFile out;
        ASSERT_TRUE(openPrinterOutput(out, path("lp0")));
        failNextFileOperation(c.err);  // the write of the page
        press(c.keys);
        writeOutput(out, "page\r\n");
        EXPECT_EQ(closeOutput(out), c.printed) << c.err << c.keys;
        EXPECT_EQ(readFile("lp0"), c.printed ? "page\r\n" : "") << c.err << c.keys;
        ASSERT_EQ(boxTexts.size(), 1u);
        EXPECT_NE(boxTexts[0].find(std::string(dosErrorText(c.code)).substr(6, 20)), std::string::npos) << boxTexts[0];
        EXPECT_NE(boxTexts[0].find("character device LP0     "), std::string::npos) << boxTexts[0];
    }
}

namespace {
// A directory bind-mounted read-only over itself: a real write-protected
// medium, which the box's Retry turns writable again.
class ReadOnlyMedium : public DeviceErrors {
protected:
    void SetUp() override {
        DeviceErrors::SetUp();
        medium = path("medium");
        std::filesystem::create_directory(medium);
        if (mount(medium.c_str(), medium.c_str(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "bind mounts need more privilege here";
        mounted = true;
        ASSERT_EQ(remount(MS_RDONLY), 0);
    }
    void TearDown() override {
        if (mounted) umount2(medium.c_str(), MNT_DETACH);
        DeviceErrors::TearDown();
    }
    static int remount(unsigned long flags) {
        return mount(nullptr, medium.c_str(), nullptr, MS_REMOUNT | MS_BIND | flags, nullptr);
    }
    // Every box is answered R after the medium was made writable.
    static void writableThenRetry(bool wait) {
        if (!wait) return;
        boxTexts.push_back(rowText(16));
        remount(0);
        queueKey('R');
    }
    static inline std::string medium;
    bool mounted = false;
};
}  // namespace

TEST_F(ReadOnlyMedium, RetryRepeatsTheSaveOnceTheMediumIsWritable) {
    keySource = writableThenRetry;
    insertChild(newNode("WORK:"), catalogRoot);
    EXPECT_TRUE(writeCatalogFile(medium + "/CATALOG.CAT", catalogRoot).ok());
    EXPECT_EQ(readFile("medium/CATALOG.CAT"), "0        0 0 FFFWORK:\r\n");
    ASSERT_EQ(remount(MS_RDONLY), 0);
    EXPECT_TRUE(writeDefaults(medium + "/NELOX.DEF").ok());
    EXPECT_TRUE(std::filesystem::exists(medium + "/NELOX.DEF"));
    ASSERT_EQ(boxTexts.size(), 2u);
    EXPECT_NE(boxTexts[0].find("Disk write protected"), std::string::npos) << boxTexts[0];
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(medium), {}), 2);
}
