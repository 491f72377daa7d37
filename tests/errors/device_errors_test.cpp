// The box answering real failures of the file layer.
#include "harness.h"

#include <cerrno>
#include <filesystem>

#include "errors/critical_error.h"
#include "errors/error_texts.h"
#include "platform/file_io.h"
#include "base/text.h"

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
            InputFile file;
            openInput(file, "A.TXT");
            std::exit(0);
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
        {1, "F", false}, {1, "R", true}, {2, "F", false}, {4, "F", false},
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
        EXPECT_NE(boxTexts[0].find(std::string(dosErrorText(c.code)).substr(6, 20)), std::string::npos)
            << boxTexts[0];
        EXPECT_NE(boxTexts[0].find("character device LP0     "), std::string::npos) << boxTexts[0];
    }
}
