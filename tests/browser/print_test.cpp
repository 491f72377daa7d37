// The printed catalog: page layout byte for byte, listing names, the Print
// Catalog box, printer destinations and failures.
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "base/settings.h"
#include "base/text.h"
#include "browser/print.h"
#include "catalog/catalog_tree.h"
#include "devices/printer.h"
#include "errors/exit_handler.h"
#include "harness.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "screen/console.h"
#include "screen/grid.h"

namespace {

int16_t dosDate(int year, int month, int day) { return int16_t(((year - 1980) << 9) | (month << 5) | day); }

CatalogNode* addVolume(const std::string& label, double freeSpace = 0) {
    CatalogNode* volume = newNode(label + ":");
    volume->attr = attrVolume | attrDirectory;
    volume->size = freeSpace;
    insertChild(volume, catalogRoot);
    CatalogNode* dir = newNode();
    dir->attr = attrDirectory;
    setComment(dir, label + ":\\");
    insertChild(dir, volume);
    return dir;
}

CatalogNode* addEntry(CatalogNode* dir, const std::string& name, double size, int16_t date,
                      const char* comment = nullptr, uint8_t attr = attrArchive) {
    CatalogNode* e = newNode(name);
    e->attr = attr;
    e->size = size;
    e->date = date;
    if (comment) setComment(e, comment);
    insertChild(e, dir);
    return e;
}

std::string pad(std::string_view text, int width) { return padRight(text, width); }
std::string line(std::string_view text, int width = 80) { return pad(text, width) + "\r\n"; }

const char* const header1990 = "CATALOG LIST of CATALOG.CAT          DATE: 3/7/1990\r\n";

std::string standardHeader(int page) {
    return header1990 + line(padLeft("Page " + std::to_string(page), 80)) +
           line("    Filename            Size      Date   Comments") + line(std::string(80, '-'));
}

class PrintTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        setSystemDate({1990, 3, 7});
        // A spooler that keeps the job and its arguments, and a scheduler
        // with two queues, one of them refusing jobs.
        spoolerCommand = {"sh", "-c", "cat > spooled && printf '%s\\n' \"$@\" > spooled.args", "lp"};
        queueListCommand = {"printf",
                            "office accepting requests since Thu\\n"
                            "lab not accepting requests since Thu -\\n\\tpaper jam\\n"};
        schedulerStatusCommand = {"echo", "scheduler is running"};
    }
    // The example directory: a file, a subdirectory entry, a long comment.
    EntryList exampleList() {
        CatalogNode* dir = addVolume("DISK1");
        EntryList list;
        list.items.push_back(addEntry(dir, "README.DOC", 1234, dosDate(1990, 3, 7), "Read me first"));
        list.items.push_back(addEntry(dir, "UTIL", -1, dosDate(1988, 1, 5), nullptr, attrDirectory));
        list.items.push_back(addEntry(dir, "NOTES.TXT", 20480, dosDate(1988, 12, 1),
                                      "A comment of sixty characters that does not fit on one line"));
        return list;
    }
    std::string printToDisk(EntryList& list, const std::string& name = "OUT.LST") {
        printToFile = true;
        listingFileName = name;
        printList(list);
        return readFile(name);
    }
};

TEST_F(PrintTest, PrintedPageMatchesTheExampleByteForByte) {
    EntryList list = exampleList();
    std::string expected = standardHeader(1) + line("    README.DOC          1234   3- 7-90 Read me first") +
                           line("    UTIL                  -1   1- 5-88") +
                           line("    NOTES.TXT          20480  12- 1-88 A comment of sixty characters that does") +
                           line("                                       not fit on one line", 79);
    EXPECT_EQ(printToDisk(list), expected);
    EXPECT_FALSE(printToFile);
}

TEST_F(PrintTest, VolumeListPrintsFreeSpaceHeadingsCutToTheirWidths) {
    addVolume("DISK1", 123456);
    addVolume("GAMES", 0);
    EntryList list;
    for (CatalogNode* v = catalogRoot->firstChild; v; v = v->next) list.items.push_back(v);
    std::string out = printToDisk(list);
    std::string expected = header1990 + line(padLeft("Page 1", 80)) +
                           line("    Volume         Free Spac      Date   Comments") + line(std::string(80, '-')) +
                           line("    DISK1:           123456    0- 0-80") +
                           line("    GAMES:                0    0- 0-80");
    EXPECT_EQ(out, expected);
    // A volume's free space is left-aligned in its column, which is limited to 10.
    settings.printLayout[printSize].width = 40;  // limited to 10 when printed
    settings.printLayout[printFilename].selectedMark = U' ';
    settings.printLayout[printDate].selectedMark = U' ';
    settings.printLayout[printComments] = {U'*', 30, 40};
    out = printToDisk(list);
    EXPECT_NE(out.find("\r\n" + std::string(19, ' ') + "  123456    " + std::string(70 - 31, ' ') + "\r\n"),
              std::string::npos)
        << out;
}

TEST_F(PrintTest, PageBreaksAfterLinesPerPageWithNoFormFeedAtTheEndOfTheFile) {
    settings.printLayout[printLinesPerPage].width = 10;
    CatalogNode* dir = addVolume("DISK1");
    EntryList list;
    for (int i = 1; i <= 9; ++i) list.items.push_back(addEntry(dir, "F" + std::to_string(i), i, 0));
    std::string expected = standardHeader(1);
    auto entryLine = [](int i) {
        return line("    " + pad("F" + std::to_string(i), 14) + " " + padLeft(std::to_string(i), 9) + "   0- 0-80");
    };
    for (int i = 1; i <= 7; ++i) expected += entryLine(i);
    expected += "\f\r\n" + standardHeader(2);
    for (int i = 8; i <= 9; ++i) expected += entryLine(i);
    EXPECT_EQ(printToDisk(list), expected);
}

TEST_F(PrintTest, ContinuationLinesCountTowardsThePage) {
    settings.printLayout[printLinesPerPage].width = 10;
    CatalogNode* dir = addVolume("DISK1");
    EntryList list;
    std::string longComment = std::string(40, 'c') + "more";
    for (int i = 1; i <= 9; ++i)
        list.items.push_back(addEntry(dir, "F" + std::to_string(i), i, 0, i == 1 ? longComment.c_str() : nullptr));
    auto entryLine = [](int i) {
        return line("    " + pad("F" + std::to_string(i), 14) + " " + padLeft(std::to_string(i), 9) + "   0- 0-80");
    };
    std::string expected = standardHeader(1) + entryLine(1).substr(0, 39) + std::string(40, 'c') + " \r\n" +
                           line(std::string(39, ' ') + "more", 79);
    for (int i = 2; i <= 6; ++i) expected += entryLine(i);
    expected += "\f\r\n" + standardHeader(2);
    for (int i = 7; i <= 9; ++i) expected += entryLine(i);
    EXPECT_EQ(printToDisk(list), expected);
}

TEST_F(PrintTest, YearsFrom2000PrintInTwoDigits) {
    struct Case {
        int year, month, day;
        const char* printed;
    } cases[] = {
        {2026, 12, 24, "12-24-26"}, {2005, 3, 7, " 3- 7-05"},  {2000, 1, 1, " 1- 1-00"},
        {1999, 12, 31, "12-31-99"}, {2107, 6, 30, " 6-30-07"},
    };
    CatalogNode* dir = addVolume("DISK1");
    for (const Case& c : cases) {
        EntryList list{{addEntry(dir, "A", 1, dosDate(c.year, c.month, c.day))}};
        std::string out = printToDisk(list);
        EXPECT_NE(out.find(line("    A" + std::string(22, ' ') + "1  " + c.printed)), std::string::npos)
            << c.year << "\n"
            << out;
    }
}

TEST_F(PrintTest, ColumnLayoutEdgeCases) {
    CatalogNode* dir = addVolume("DISK1");
    std::string forty(40, '~');
    EntryList exact{{addEntry(dir, "A", 1, 0, forty.c_str())}};
    EntryList oneMore{{addEntry(dir, "B", 1, 0, (forty + "|").c_str())}};
    std::string exactOut = printToDisk(exact);
    EXPECT_EQ(exactOut.substr(exactOut.size() - 43), forty + " \r\n");
    std::string moreOut = printToDisk(oneMore);
    EXPECT_EQ(moreOut.substr(moreOut.size() - 81), std::string(39, ' ') + "|" + std::string(39, ' ') + "\r\n");
    EXPECT_EQ(moreOut.substr(moreOut.size() - 124, 43), forty + " \r\n");

    // Comments not selected: no comment text and no continuation line.
    settings.printLayout[printComments].selectedMark = U' ';
    std::string noComments = printToDisk(oneMore);
    EXPECT_EQ(noComments.find_first_of("~|"), std::string::npos);
    EXPECT_EQ(noComments.find("Comments"), std::string::npos);
}

TEST_F(PrintTest, OnlySizeSelectedGivesAnHeadingLineOfWidth29) {
    for (int k = printFilename; k <= printPath; ++k) settings.printLayout[size_t(k)].selectedMark = U' ';
    settings.printLayout[printSize] = {U'*', 20, 9};
    CatalogNode* dir = addVolume("DISK1");
    EntryList list{{addEntry(dir, "A", 77, 0)}};
    std::string expected = header1990 + line(padLeft("Page 1", 29), 29) + line(std::string(19, ' ') + "     Size", 29) +
                           line(std::string(29, '-'), 29) + line(std::string(19, ' ') + "       77", 29);
    EXPECT_EQ(printToDisk(list), expected);
}

TEST_F(PrintTest, WidthsAreLimitedAndTheLimitsStayInTheSettings) {
    struct Case {
        int item, width, expected;
    } cases[] = {
        {printFilename, 20, 12}, {printFilename, 14, 14}, {printFilename, 13, 13},
        {printSize, 11, 10},     {printDate, 30, 10},     {printComments, 81, 80},
        {printVolume, 15, 14},   {printPath, 70, 65},     {printPath, 65, 65},
    };
    for (const Case& c : cases) {
        settings.printLayout[size_t(c.item)].width = c.width;
        clampPrintWidth(c.item);
        EXPECT_EQ(settings.printLayout[size_t(c.item)].width, c.expected) << "item " << c.item << " width " << c.width;
    }
    // Printing applies the limit to the Settings.
    resetSettings();
    settings.printLayout[printFilename].width = 20;
    CatalogNode* dir = addVolume("DISK1");
    EntryList list{{addEntry(dir, "ABCDEFGHIJKLMNOP", 1, 0)}};
    std::string out = printToDisk(list);
    EXPECT_EQ(settings.printLayout[printFilename].width, 12);
    EXPECT_NE(out.find("    ABCDEFGHIJKL   "), std::string::npos);
}

TEST_F(PrintTest, ErasedEntryPrintsWithDateZero) {
    CatalogNode* dir = addVolume("DISK1");
    CatalogNode* erased = addEntry(dir, "A.TXT", 5, 5, "");
    markErased(erased);
    EntryList list{{erased}};
    std::string out = printToDisk(list);
    EXPECT_NE(out.find(line("    »DELETED«              0   0- 0-80", 80 + 0)), std::string::npos) << out;
}

TEST_F(PrintTest, EmptyListCreatesAnEmptyListingAndSendsOnlyAFormFeedToThePrinter) {
    writeFile("OUT.LST", "old contents");
    EntryList empty;
    EXPECT_EQ(printToDisk(empty), "");
    setPrinterDestination(path("printer.out"));
    printList(empty);
    EXPECT_EQ(readFile("printer.out"), "\f");
}

TEST_F(PrintTest, PrinterDeviceGetsLinesAndEndsWithOneFormFeed) {
    EntryList list = exampleList();
    setPrinterDestination(path("printer.out"));
    printList(list);
    printList(list);  // the destination is appended to, as a printer would be
    std::string one = readFile("printer.out");
    std::string expectedOne = printToDisk(list) + "\f";
    EXPECT_EQ(one, expectedOne + expectedOne);
}

TEST_F(PrintTest, SpoolerGetsOneJobPerPrint) {
    EntryList list = exampleList();
    printList(list);
    EXPECT_EQ(readFile("spooled"), printToDisk(list) + "\f");
    // Titled after the catalog; the queue is the spooler's choice.
    EXPECT_EQ(readFile("spooled.args"), "-t\nNelox: CATALOG.CAT\n");
}

// A descriptor the program holds open without close-on-exec stays out of
// the spooler.
TEST_F(PrintTest, TheSpoolerGetsNoOtherDescriptorOfTheProgram) {
    int held = ::open("/dev/null", O_RDONLY);
    ASSERT_GT(held, 2);
    spoolerCommand = {"sh", "-c",
                      "cat > spooled; [ -e /proc/$$/fd/" + std::to_string(held) + " ] && echo leaked > leaked; exit 0"};
    EntryList list = exampleList();
    printList(list);
    ::close(held);
    EXPECT_EQ(readFile("spooled"), printToDisk(list) + "\f");
    EXPECT_EQ(readFile("leaked"), "");
}

TEST_F(PrintTest, PrinterNamingAQueueSendsTheJobThereElseWritesTheDevice) {
    struct Case {
        std::string destination;
        const char* args;  // what the spooler got; nullptr: it was not run
        const char* file;  // the file written instead
    } cases[] = {
        {"office", "-t\nNelox: CATALOG.CAT\n-d\noffice\n", nullptr},
        // A queue that refuses jobs is still a queue: lp says why.
        {"lab", "-t\nNelox: CATALOG.CAT\n-d\nlab\n", nullptr},
        {"offic", nullptr, "offic"},
        {"./office", nullptr, "office"},
    };
    EntryList list = exampleList();
    std::string job = printToDisk(list) + "\f";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        for (const char* name : {"spooled", "spooled.args", "office", "offic"}) unlink(path(name).c_str());
        setPrinterDestination(c.destination);
        printList(list);
        if (c.args) {
            EXPECT_EQ(readFile("spooled"), job);
            EXPECT_EQ(readFile("spooled.args"), c.args);
        } else {
            EXPECT_EQ(readFile(c.file), job);
            EXPECT_EQ(readFile("spooled"), "");
        }
    }
    // Without a scheduler to ask, a name is a device or file as before.
    queueListCommand = {path("no-such-lpstat")};
    unlink(path("office").c_str());
    setPrinterDestination("office");
    printList(list);
    EXPECT_EQ(readFile("office"), job);
}

DeviceError lastDeviceError;
int handlerCalls = 0;
DeviceAnswer failAnswer(const DeviceError& e) {
    lastDeviceError = e;
    ++handlerCalls;
    return DeviceAnswer::fail;
}

TEST_F(PrintTest, MissingSpoolerFailsQuietlyOrThroughTheBox) {
    EntryList list = exampleList();
    spoolerCommand = {path("no-such-spooler")};
    printList(list);  // no box installed: quiet

    handlerCalls = 0;
    deviceErrorHandler = failAnswer;
    printList(list);
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_TRUE(lastDeviceError.printer);
    EXPECT_TRUE(lastDeviceError.writing);

    // A spooler that refuses the job is a failing printer too.
    handlerCalls = 0;
    spoolerCommand = {"false"};
    printList(list);
    EXPECT_EQ(handlerCalls, 1);
}

TEST_F(PrintTest, WhatTheSpoolerSaidIsKeptUntilAJobGoesThrough) {
    EntryList list = exampleList();
    deviceErrorHandler = failAnswer;
    struct Case {
        std::vector<std::string> spooler;
        std::vector<std::string> status;
        std::string problem;
    } cases[] = {
        {{"sh", "-c", "cat >/dev/null; echo 'lp: Destination \"lab\" is not accepting jobs.' >&2; exit 1", "lp"},
         {"echo", "scheduler is running"},
         "lp: Destination \"lab\" is not accepting jobs. (scheduler is running)"},
        {{"sh", "-c", "cat >/dev/null; printf 'lp: Error - The printer or class does not exist.\\n\\n' >&2; exit 1"},
         {"sh", "-c", "echo scheduler is not running"},
         "lp: Error - The printer or class does not exist. (scheduler is not running)"},
        // Control characters in its words are not passed on to the terminal.
        {{"sh", "-c", "cat >/dev/null; printf 'first\\nlp: \\033[2Jbad\\n' >&2; exit 1"}, {}, "lp: ?[2Jbad"},
        {{"sh", "-c", "exit 3", "lp"}, {}, "sh ended with status 3"},
        {{path("no-such-spooler")}, {}, "cannot run " + path("no-such-spooler") + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        spoolerCommand = c.spooler;
        schedulerStatusCommand = c.status;
        handlerCalls = 0;
        printList(list);
        EXPECT_EQ(handlerCalls, 1);  // the box's case is as before
        EXPECT_EQ(printProblem(), c.problem);
    }
    spoolerCommand = {"sh", "-c", "cat > spooled", "lp"};
    printList(list);
    EXPECT_EQ(printProblem(), "");
}

TEST_F(PrintTest, WhatTheSpoolerSaidIsToldAfterTheEnd) {
    EntryList list = exampleList();
    spoolerCommand = {"sh", "-c", "cat >/dev/null; echo 'lp: Destination \"lab\" is not accepting jobs.' >&2; exit 1"};
    schedulerStatusCommand = {};
    EXPECT_EXIT(
        {
            printList(list);
            endProgram(0);
        },
        ::testing::ExitedWithCode(0), "nelox: the last print failed: lp: Destination .lab. is not accepting jobs.\n");
    // Nothing to tell when the prints went through.
    spoolerCommand = {"sh", "-c", "cat >/dev/null"};
    EXPECT_EXIT(
        {
            printList(list);
            std::fputs("ended\n", stderr);
            endProgram(0);
        },
        ::testing::ExitedWithCode(0), "^ended\n$");
}

TEST_F(PrintTest, UncreatableListingLosesOutputQuietlyAndLeavesLaterFileOperationsAlone) {
    EntryList list = exampleList();
    printToFile = true;
    listingFileName = "NO-SUCH-DIR/OUT.LST";
    printList(list);
    EXPECT_FALSE(printToFile);
    OutputFile later;
    ASSERT_TRUE(createOutput(later, path("later.txt"), true));
    writeOutput(later, "x");
    EXPECT_TRUE(closeOutput(later));

    // A write that fails part way keeps what was written before it.
    failFileOperationAfter(2, ENOSPC);
    printToFile = true;
    listingFileName = "FULL.LST";
    printList(list);
    EXPECT_TRUE(fileExists(path("FULL.LST")));
}

TEST_F(PrintTest, EscDuringThePrintStopsAfterTheCurrentEntry) {
    EntryList list = exampleList();
    std::swap(list.items[0], list.items[2]);  // NOTES.TXT with its continuation line first
    typeAhead("x\x1b");
    std::string out = printToDisk(list);
    // "x" is dropped after the first entry, Esc stops after the second.
    EXPECT_NE(out.find("not fit on one line"), std::string::npos);
    EXPECT_NE(out.find("UTIL"), std::string::npos);
    EXPECT_EQ(out.find("README.DOC"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
}

// Runs askListingName with the typed keys and gives back the name it set.
struct NameCase {
    const char* typed;
    const char* expected;
};

TEST_F(PrintTest, ListingNameIsBuiltFromWhatWasTyped) {
    const NameCase cases[] = {
        {"", "CATALOG.LST"},
        {" x", "CATALOG.LST"},
        {"out", "OUT.LST"},
        {"out.lst", "OUT.LST"},
        {"OUT.LST", "OUT.LST"},
        {"x.y.z", "X.Y."},
        {"report", "REPORT.LST"},
        {"list.txt", "LIST.TXT"},
        {"a.b", "A.B"},
        {"a b", "A .LST"},
        {"sub/out", "sub/OUT.LST"},
        // The rules apply to the last component of a path; a longer name
        // keeps its extension.
        {"a.dir/b", "a.dir/B.LST"},
        {"sub/", "sub/CATALOG.LST"},
        {"the-listing-of-all.text", "THE-LISTING-OF-ALL.TEXT"},
    };
    for (const NameCase& c : cases) {
        printToFile = true;
        press(c.typed, Enter);
        askListingName(40, 19);
        EXPECT_EQ(listingFileName, c.expected) << "typed \"" << c.typed << "\"";
        EXPECT_TRUE(printToFile);
    }
}

TEST_F(PrintTest, ListingNameDefaultFollowsTheCatalogAndEscCancels) {
    catalogFileName = "C:\\CATS\\GAMES.CAT";
    press(Enter);
    askListingName(40, 19);
    EXPECT_EQ(listingFileName, "GAMES.LST");
    EXPECT_EQ(textAt(20, 41, 29), "     <ENTER> = GAMES.LST     ");

    catalogFileName = "/home/user/cats/disks.cat";
    printToFile = true;
    press("abc", Esc);
    askListingName(40, 19);
    EXPECT_FALSE(printToFile);
    EXPECT_EQ(listingFileName, "disks.LST");
}

TEST_F(PrintTest, ListingNameKeepsTheSpellingOfAnExistingFile) {
    writeFile("mine.txt", "old");
    printToFile = true;
    press("mine.txt", Enter);
    askListingName(40, 19);
    EXPECT_EQ(listingFileName, "mine.txt");
}

// Snapshots the screen each time the program asks for keys.
struct Snapshot {
    bool wait;
    std::vector<std::string> text, attrs;  // rows 1-25
};
std::vector<Snapshot> snapshots;
void snapshot(bool wait) {
    Snapshot shot{wait, {}, {}};
    for (int r = 1; r <= 25; ++r) {
        shot.text.push_back(rowText(r));
        shot.attrs.push_back(rowAttrs(r));
    }
    snapshots.push_back(shot);
}
std::vector<Snapshot> waits() {
    std::vector<Snapshot> out;
    for (const Snapshot& s : snapshots)
        if (s.wait) out.push_back(s);
    return out;
}
std::string cells(const Snapshot& s, int row, int column, int length) {
    return textMid(s.text[size_t(row - 1)], column - 1, length);
}
// A full path in the box's 29 columns: indented when short, else its end.
std::string boxedPath(const std::string& full) {
    int length = textLength(full);
    if (length > 29) return "…" + textMid(full, length - 28, 28);
    return padRight(std::string(size_t(std::min(8, 29 - length)), ' ') + full, 29);
}
std::string attrs(const Snapshot& s, int row, int column) {
    return s.attrs[size_t(row - 1)].substr(size_t(column - 1) * 2, 2);
}

TEST_F(PrintTest, PrintBoxToDiskShowsItsRowsThenPrintsAndClears) {
    EntryList list = exampleList();
    watchKeyReads(snapshot);
    snapshots.clear();
    press("q", "d", "out", Enter);
    printDialog(list, 40, 15);
    watchKeyReads(nullptr);

    std::vector<Snapshot> w = waits();
    ASSERT_GE(w.size(), 3u);
    const char* const box[] = {
        "┌─────── Print Catalog ───────┐", "│ <Y>es - to printer          │", "│ <N>o  - abort printing      │",
        "│ <D>isk- to ASCII disk file  │", "│                             │", "│ CAUTION! Is printer ready?  │",
        "└─────────────────────────────┘",
    };
    for (int i = 0; i < 7; ++i) EXPECT_EQ(cells(w[0], 15 + i, 40, 31), box[i]) << "row " << 15 + i;
    EXPECT_EQ(attrs(w[0], 15, 40), "1A");
    EXPECT_EQ(attrs(w[0], 20, 42), "9C");  // CAUTION! blinks in light red
    EXPECT_EQ(attrs(w[0], 20, 51), "1A");
    EXPECT_EQ(cells(w[0], 24, 65, 16), "<ESC> to abort  ");
    // The name prompt, on the box's rows 19 and 20.
    EXPECT_EQ(cells(w[2], 19, 41, 29), "    file ->                  ");
    EXPECT_EQ(cells(w[2], 20, 41, 29), "     <ENTER> = CATALOG.LST   ");
    // While the print runs.
    const Snapshot& printing = snapshots.back();
    EXPECT_FALSE(printing.wait);
    EXPECT_EQ(cells(printing, 19, 41, 26), "        Printing...       ");
    EXPECT_EQ(attrs(printing, 19, 49), "9A");
    EXPECT_EQ(cells(printing, 20, 41, 29), boxedPath(path("OUT.LST")));
    EXPECT_EQ(attrs(printing, 20, 49), "1A");
    EXPECT_NE(printing.text[23].find("press <ESC> to abort printing"), std::string::npos);

    EXPECT_EQ(readFile("OUT.LST"), printToDisk(list));
    for (int r = 15; r <= 21; ++r) EXPECT_EQ(textAt(r, 40, 31), std::string(31, ' ')) << "row " << r;
    EXPECT_EQ(attrAt(15, 40) >> 4, 0);  // cleared in the screen background
}

// A listing to disk never goes over the loaded catalog, the settings file
// or a rescue copy, by whatever name they are given.
TEST_F(PrintTest, AListingNeverReplacesTheProgramsOwnFiles) {
    const std::string catalogText = "the catalog\r\n", settingsText = "the settings\r\n", rescueText = "rescued\r\n";
    writeFile("CATALOG.CAT", catalogText);
    writeFile("NELOX.DEF", settingsText);
    writeFile("OLD.SAV", rescueText);
    catalogFileName = "CATALOG.CAT";
    settings.defaultsFile = "NELOX.DEF";
    for (const std::string& typed :
         std::vector<std::string>{"CATALOG.CAT", "./catalog.cat", path("NELOX.DEF"), "old.sav"}) {
        SCOPED_TRACE(typed);
        EntryList list = exampleList();
        press("d", typed, Enter, " ");
        printDialog(list, 40, 15);
        EXPECT_NE(rowText(23).find("NOT WRITTEN: IT HOLDS"), std::string::npos) << screenDump();
        EXPECT_EQ(getKey(), ' ');
    }
    EXPECT_EQ(readFile("CATALOG.CAT"), catalogText);
    EXPECT_EQ(readFile("NELOX.DEF"), settingsText);
    EXPECT_EQ(readFile("OLD.SAV"), rescueText);
}

TEST_F(PrintTest, ALongListingNameIsCutInsideTheBox) {
    EntryList list = exampleList();
    catalogFileName = "a-catalog-with-a-rather-long-name.cat";
    watchKeyReads(snapshot);
    snapshots.clear();
    press("d", Enter);
    printDialog(list, 40, 15);
    watchKeyReads(nullptr);

    std::vector<Snapshot> w = waits();
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(cells(w[1], 20, 40, 31), "│     <ENTER> = a-catalog-with│");
    const Snapshot& printing = snapshots.back();
    EXPECT_EQ(cells(printing, 20, 40, 31), "│" + boxedPath(path("a-catalog-with-a-rather-long-name.LST")) + "│");
    for (const Snapshot* shot : {&std::as_const(w[1]), &printing}) {
        EXPECT_EQ(cells(*shot, 20, 71, 10), std::string(10, ' '));
        EXPECT_EQ(cells(*shot, 21, 1, 20), std::string(20, ' '));
    }
    EXPECT_TRUE(fileExists(path("a-catalog-with-a-rather-long-name.LST")));
}

TEST_F(PrintTest, AListingNamedWithALongPathIsWrittenExactlyThere) {
    EntryList list = exampleList();
    std::filesystem::create_directories(path("lists/of-every-disk"));
    const std::string typed = path("lists/of-every-disk/all.lst");
    ASSERT_GT(typed.size(), 40u);
    watchKeyReads(snapshot);
    snapshots.clear();
    press("d", typed, Enter);
    printDialog(list, 40, 15);
    watchKeyReads(nullptr);

    // The field scrolls inside the box; the frame stays.
    std::vector<Snapshot> w = waits();
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(cells(w.back(), 19, 40, 31), "│    file -> " + typed.substr(typed.size() - 16) + " │");
    const std::string written = path("lists/of-every-disk/ALL.LST");
    EXPECT_EQ(cells(snapshots.back(), 20, 41, 29), boxedPath(written));
    EXPECT_EQ(fileBytes(written), printToDisk(list));
    EXPECT_FALSE(fileExists(path("lists/of-every-disk/all.lst")));
}

TEST_F(PrintTest, NoOrEscInTheBoxPrintsNothing) {
    EntryList list = exampleList();
    for (const char* key : {"n", "\x1b"}) {
        press(key);
        printDialog(list, 40, 15);
        EXPECT_FALSE(fileExists(path("spooled"))) << key;
        EXPECT_FALSE(printToFile);
    }
    press("D", Esc);
    printDialog(list, 40, 15);
    EXPECT_FALSE(fileExists(path("CATALOG.LST")));
    EXPECT_FALSE(printToFile);
    EXPECT_EQ(textAt(19, 40, 31), std::string(31, ' '));
}

}  // namespace
