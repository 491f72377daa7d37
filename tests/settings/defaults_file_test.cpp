#include "harness.h"

#include <filesystem>
#include <random>

#include "base/settings.h"
#include "base/text.h"
#include "catalog/catalog_tree.h"
#include "catalog/defaults_file.h"
#include "defaults_example.h"
#include "platform/file_io.h"
#include "screen/console.h"
#include "screen/grid.h"
#include "screen/keyboard.h"
#include "settings/settings_menu.h"

namespace {

class DefaultsFileTest : public ProgramTest {
protected:
    // Reads a file of these lines (CR LF) into settings that start out built-in.
    void readLines(const std::vector<std::string>& lines) {
        writeFile("T.DEF", joinCrLf(lines));
        readDefaults("T.DEF");
    }
    std::vector<std::string> lines = builtInDefaultsLines();
};

void expectSameSettings(const Settings& a, const Settings& b) {
    EXPECT_EQ(a.defaultCatalog, b.defaultCatalog);
    EXPECT_EQ(a.colors, b.colors);
    EXPECT_EQ(a.titleScreen, b.titleScreen);
    EXPECT_EQ(a.autoSort, b.autoSort);
    EXPECT_EQ(a.archiveRead, b.archiveRead);
    EXPECT_EQ(a.includeActive, b.includeActive);
    EXPECT_EQ(a.excludeActive, b.excludeActive);
    for (int i = 1; i <= 7; ++i) {
        EXPECT_EQ(a.printLayout[i].selectedMark, b.printLayout[i].selectedMark) << "item " << i;
        EXPECT_EQ(a.printLayout[i].startCol, b.printLayout[i].startCol) << "item " << i;
        EXPECT_EQ(a.printLayout[i].width, b.printLayout[i].width) << "item " << i;
    }
    for (int i = 1; i <= 9; ++i) {
        EXPECT_EQ(a.includeMasks[i], b.includeMasks[i]) << "include " << i;
        EXPECT_EQ(a.excludeMasks[i], b.excludeMasks[i]) << "exclude " << i;
    }
}

// Everything from the colour entry `from` on reads as if the file had ended.
void expectEndOfFileFrom(int from) {
    for (int i = from; i < colorCount; ++i) EXPECT_EQ(settings.colors[i], 0) << "colour " << i;
    EXPECT_FALSE(settings.titleScreen || settings.autoSort || settings.archiveRead || settings.includeActive ||
                 settings.excludeActive);
    for (int i = 1; i <= 7; ++i) {
        EXPECT_EQ(settings.printLayout[i].selectedMark, U'\x1A') << "item " << i;
        EXPECT_EQ(settings.printLayout[i].startCol, 0);
        EXPECT_EQ(settings.printLayout[i].width, 0);
    }
    for (int i = 1; i <= 9; ++i) {
        EXPECT_EQ(settings.includeMasks[i], "");
        EXPECT_EQ(settings.excludeMasks[i], "");
    }
}

TEST_F(DefaultsFileTest, BuiltInValuesWriteTheExampleFile) {
    EXPECT_TRUE(writeDefaults("NELOX.DEF").ok());
    EXPECT_EQ(readFile("NELOX.DEF"), joinCrLf(lines));
}

TEST_F(DefaultsFileTest, LastLineIsTheNameWrittenUnder) {
    EXPECT_TRUE(writeDefaults("other.def").ok());
    std::vector<std::string> written = splitCrLf(readFile("other.def"));
    ASSERT_EQ(written.size(), 41u);
    EXPECT_EQ(written[40], "other.def");
    EXPECT_EQ(settings.defaultsFile, "NELOX.DEF");
}

// The settings file may be named anything; it is never written over the
// loaded catalog or a rescue copy.
TEST_F(DefaultsFileTest, SettingsNeverReplaceTheCatalogOrARescueCopy) {
    writeFile("MY.DEF", "the catalog\r\n");
    writeFile("OLD.SAV", "rescued\r\n");
    catalogFileName = "MY.DEF";
    for (const char* name : {"MY.DEF", "./MY.DEF", "OLD.SAV"}) {
        SCOPED_TRACE(name);
        press(" ");
        EXPECT_FALSE(writeDefaults(name).ok());
        writeDefaultsFromMenu(name);
        EXPECT_NE(rowText(23).find("NOT WRITTEN: IT HOLDS"), std::string::npos) << screenDump();
        EXPECT_EQ(getKey(), ' ');
    }
    EXPECT_EQ(readFile("MY.DEF"), "the catalog\r\n");
    EXPECT_EQ(readFile("OLD.SAV"), "rescued\r\n");
}

TEST_F(DefaultsFileTest, WrittenFileReadsBackUnchanged) {
    Settings& s = settings;
    s.defaultCatalog = "dir/Mein Katalog ÄÖ.cat";
    s.colors = {7, 0, 15, 14, 8, 1, 2, 11, 12};
    s.titleScreen = false;
    s.autoSort = true;
    s.archiveRead = false;
    s.includeActive = true;
    s.excludeActive = true;
    s.printLayout[printFilename] = {U' ', 255, 1};
    s.printLayout[printVolume] = {U'*', 1, 255};
    s.printLayout[printLinesPerPage] = {U'*', 0, 72};
    s.includeMasks[9] = " ";
    s.includeMasks[3] = "ÉTÉ*.TXT";
    s.excludeMasks[1] = "*.BAK";
    s.excludeMasks[9] = "  PADDED    ";
    Settings expected = s;
    EXPECT_TRUE(writeDefaults("T.DEF").ok());
    resetSettings();
    readDefaults("T.DEF");
    expectSameSettings(settings, expected);
    EXPECT_TRUE(writeDefaults("T2.DEF").ok());
    EXPECT_EQ(readFile("T2.DEF").substr(0, 200), readFile("T.DEF").substr(0, 200));
}

TEST_F(DefaultsFileTest, ExampleFileReadsAsTheBuiltInValues) {
    settings.colors.fill(5);
    settings.includeMasks.fill("x");
    settings.printLayout[printVolume].selectedMark = U'*';
    readLines(lines);
    expectSameSettings(settings, builtInSettings());
}

TEST_F(DefaultsFileTest, MissingFileChangesNothing) {
    settings.defaultCatalog = "KEEP.CAT";
    readDefaults("NOPE.DEF");
    EXPECT_EQ(settings.defaultCatalog, "KEEP.CAT");
    readDefaults(dir);  // a directory is not a defaults file
    EXPECT_EQ(settings.defaultCatalog, "KEEP.CAT");
    EXPECT_EQ(gridRowText(23), std::string(80, ' '));
}

TEST_F(DefaultsFileTest, AnyNonZeroNumberSetsASwitch) {
    lines[13] = "5";
    readLines(lines);
    EXPECT_TRUE(settings.includeActive);
    lines[13] = "0";
    readLines(lines);
    EXPECT_FALSE(settings.includeActive);
    lines[13] = "-1";
    readLines(lines);
    EXPECT_TRUE(settings.includeActive);
}

TEST_F(DefaultsFileTest, LettersForANumberEndTheReadThere) {
    lines[0] = "MY.CAT";
    lines[1] = "2";
    lines[2] = "abc";
    readLines(lines);
    EXPECT_EQ(settings.defaultCatalog, "MY.CAT");
    EXPECT_EQ(settings.colors[screenBackground], 2);
    EXPECT_EQ(settings.colors[screenText], 0);
    expectEndOfFileFrom(2);
    EXPECT_EQ(settings.defaultsFile, "NELOX.DEF");
}

TEST_F(DefaultsFileTest, ShortFileReadsTheRestAsEnded) {
    readLines({"SHORT.CAT", "1", "2"});
    EXPECT_EQ(settings.defaultCatalog, "SHORT.CAT");
    EXPECT_EQ(settings.colors[0], 1);
    EXPECT_EQ(settings.colors[1], 2);
    expectEndOfFileFrom(2);

    writeFile("EMPTY.DEF", "");
    readDefaults("EMPTY.DEF");
    EXPECT_EQ(settings.defaultCatalog, "");
    expectEndOfFileFrom(0);
}

TEST_F(DefaultsFileTest, NumbersMayFollowOnTheNextLine) {
    // Size lacks its width and takes it from the next line's first word; the
    // rest of that line is skipped, so Date reads the Comments line.
    lines[16] = "*  20";
    lines[17] = "  12  30   9";
    readLines(lines);
    EXPECT_EQ(settings.printLayout[printSize].startCol, 20);
    EXPECT_EQ(settings.printLayout[printSize].width, 12);
    EXPECT_EQ(settings.printLayout[printDate].startCol, 40);
    EXPECT_EQ(settings.printLayout[printComments].selectedMark, U' ');
    // When the next line starts with its mark "*", the width read fails.

    lines = builtInDefaultsLines();
    lines[16] = "*  20";
    readLines(lines);
    EXPECT_EQ(settings.printLayout[printSize].width, 0);
    EXPECT_EQ(settings.printLayout[printDate].selectedMark, U'\x1A');
    EXPECT_EQ(settings.includeMasks[1], "");
}

TEST_F(DefaultsFileTest, NumbersAcceptSignsHexAndTabs) {
    lines[1] = "$A";
    lines[2] = "\t+3 trailing words";
    lines[15] = "*\t$10\t-$0";
    readLines(lines);
    EXPECT_EQ(settings.colors[0], 10);
    EXPECT_EQ(settings.colors[1], 3);
    EXPECT_EQ(settings.printLayout[printFilename].startCol, 16);
    EXPECT_EQ(settings.printLayout[printFilename].width, 0);
    EXPECT_EQ(settings.printLayout[printSize].startCol, 20);
}

TEST_F(DefaultsFileTest, ValuesOutsideTheirRangesAreBroughtIn) {
    lines[1] = "200";
    lines[2] = "-3";
    lines[15] = "*  -5 999";
    readLines(lines);
    EXPECT_EQ(settings.colors[0], 15);
    EXPECT_EQ(settings.colors[1], 0);
    EXPECT_EQ(settings.printLayout[printFilename].startCol, 0);
    EXPECT_EQ(settings.printLayout[printFilename].width, 255);
}

TEST_F(DefaultsFileTest, OverLongMasksAreCut) {
    lines[0] = std::string(100, 'C');
    lines[23] = "*.TOOLONGEXTENSION";
    lines[24] = std::string(200000, 'x');  // exclude mask 2, far past the line limit
    readLines(lines);
    EXPECT_EQ(settings.defaultCatalog, std::string(100, 'C'));  // a path is kept whole
    EXPECT_EQ(settings.includeMasks[1], "*.TOOLONGEXT");
    EXPECT_EQ(settings.excludeMasks[2], std::string(12, 'x'));
    EXPECT_EQ(settings.includeMasks[2], "*.EXE");
    // A cut just after a CR must not leave it at the end, where the next
    // read would take it for part of the line end.
    lines[23] = "*.LONGEXTEN\rSION";
    readLines(lines);
    EXPECT_EQ(settings.includeMasks[1], "*.LONGEXTEN");
}

TEST_F(DefaultsFileTest, LineCutInsideACharacterStaysUtf8) {
    std::string longLine = std::string((1 << 16) - 1, 'a') + "é";  // é straddles the cut
    lines[0] = "é" + longLine;
    readLines(lines);
    EXPECT_EQ(settings.defaultCatalog, "é" + std::string((1 << 16) - 2, 'a'));
}

TEST_F(DefaultsFileTest, NulBytesAndLegacyBytesAreSafe) {
    lines[0] = std::string("A\0B.CAT", 7);
    lines[22] = "\x80\x81*.TXT";  // code page 437: Ç ü
    readLines(lines);
    EXPECT_EQ(settings.defaultCatalog, "A?B.CAT");
    EXPECT_EQ(settings.excludeMasks[1], "Çü*.TXT");

    lines[2] = std::string("\0", 1);
    readLines(lines);
    EXPECT_EQ(settings.colors[1], 0);  // "?" is not a number: the rest reads as ended
    expectEndOfFileFrom(2);
}

// LF alone, and CR CR LF as a text mode that added a second CR leaves it.
TEST_F(DefaultsFileTest, LineEndsOfEitherKindAndAMissingLastOneRead) {
    for (std::string lineEnd : {"\n", "\r\r\n"}) {
        std::string bytes;
        for (const std::string& line : lines) bytes += line + lineEnd;
        bytes.resize(bytes.size() - lineEnd.size());
        writeFile("LF.DEF", bytes);
        settings.colors.fill(1);
        readDefaults("LF.DEF");
        expectSameSettings(settings, builtInSettings());
    }
}

TEST_F(DefaultsFileTest, EmptyMarkLineIsNotSelected) {
    lines[15] = "";
    lines[16] = "5 14 *  20 9";  // the numbers of the empty line come from here
    readLines(lines);
    EXPECT_EQ(settings.printLayout[printFilename].selectedMark, U' ');
    EXPECT_EQ(settings.printLayout[printFilename].startCol, 5);
    EXPECT_EQ(settings.printLayout[printFilename].width, 14);
    EXPECT_EQ(settings.printLayout[printSize].selectedMark, U'*');
}

TEST_F(DefaultsFileTest, DamagedFilesGiveSettingsWithinTheirLimits) {
    std::mt19937 random(7);
    const std::string pieces[] = {"\r\n",  "\n",   " ",    "*",
                                  "$",     "-",    "12",   "$FFFF",
                                  "99999", "\xC3", "\xFF", std::string(1, '\0'),
                                  "é",     "x",    "\t",   std::string(300, 'y')};
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        int count = int(random() % 120);
        for (int i = 0; i < count; ++i) bytes += pieces[random() % std::size(pieces)];
        if (round % 3 == 0) bytes = joinCrLf(builtInDefaultsLines()).substr(0, random() % 380) + bytes;
        writeFile("D.DEF", bytes);
        resetSettings();
        readDefaults("D.DEF");
        EXPECT_TRUE(isValidUtf8(settings.defaultCatalog));
        for (int c : settings.colors) EXPECT_TRUE(c >= 0 && c <= 15);
        for (int i = 1; i <= 7; ++i) {
            EXPECT_TRUE(settings.printLayout[i].startCol >= 0 && settings.printLayout[i].startCol <= 255);
            EXPECT_TRUE(settings.printLayout[i].width >= 0 && settings.printLayout[i].width <= 255);
        }
        for (int i = 1; i <= 9; ++i) {
            EXPECT_LE(textLength(settings.includeMasks[i]), 12);
            EXPECT_TRUE(isValidUtf8(settings.excludeMasks[i]));
        }
        // Whatever was read is written and read back as it stands.
        Settings read = settings;
        EXPECT_TRUE(writeDefaults("B.DEF").ok());
        readDefaults("B.DEF");
        expectSameSettings(settings, read);
        if (HasFailure()) FAIL() << "round " << round;
    }
}

// A settings file that cannot be written says so, with the reason.
TEST_F(DefaultsFileTest, UncreatableFileWritesNothingAndSaysWhy) {
    press(" ");
    writeDefaultsFromMenu("no-such-dir/NELOX.DEF");
    EXPECT_FALSE(std::filesystem::exists(path("no-such-dir")));
    EXPECT_NE(rowText(23).find("SETTINGS NOT SAVED: No such file or directory"), std::string::npos) << screenDump();
    EXPECT_EQ(getKey(), ' ');
}

TEST_F(DefaultsFileTest, FailedWriteKeepsTheOldFile) {
    writeFile("NELOX.DEF", "old contents\r\n");
    settings.defaultCatalog = "NEW.CAT";
    failFileOperationAfter(2, ENOSPC);  // create succeeds, the write fails
    press(" ");
    writeDefaultsFromMenu("NELOX.DEF");
    EXPECT_NE(rowText(23).find("SETTINGS NOT SAVED: No space left on device"), std::string::npos) << screenDump();
    EXPECT_EQ(getKey(), ' ');
    EXPECT_EQ(readFile("NELOX.DEF"), "old contents\r\n");
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir)) (void)entry, ++files;
    EXPECT_EQ(files, 1);  // no temporary file left behind
    EXPECT_TRUE(writeDefaults("NELOX.DEF").ok());
    EXPECT_EQ(splitCrLf(readFile("NELOX.DEF"))[0], "NEW.CAT");
}

TEST_F(DefaultsFileTest, WriteClearsTheMenuRows) {
    writeAt(23, 1, 0x3A, "something");
    writeAt(24, 1, 0x3A, "something");
    writeDefaultsFromMenu("NELOX.DEF");
    EXPECT_EQ(gridRowText(23), std::string(80, ' '));
    EXPECT_EQ(attrAt(24, 1), colorPair(menuBackground, menuText));
}

}  // namespace
