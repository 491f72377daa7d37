// A printer that stops taking data: a FIFO nobody reads, a reader that
// stops reading, a spooler that hangs. The program never waits for good:
// the critical-error box says "not ready", Esc aborts the print, and a
// signal ends the program as it does anywhere else.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "catalog/catalog_tree.h"
#include "devices/printer.h"
#include "devices/printer_output.h"
#include "errors/critical_error.h"
#include "errors/exit_handler.h"
#include "harness.h"

namespace {
using namespace std::chrono_literals;

std::vector<DeviceError> boxes;
std::vector<DeviceAnswer> answers;
// Called at each box before it answers (a test makes the printer ready).
void (*atBox)() = nullptr;

DeviceAnswer recordingBox(const DeviceError& error) {
    boxes.push_back(error);
    if (atBox) atBox();
    if (answers.empty()) return DeviceAnswer::fail;
    DeviceAnswer answer = answers.front();
    answers.erase(answers.begin());
    return answer;
}

// More than any pipe holds, so a reader that does not read stalls the writer.
const std::string pageOfText(300000, 'x');

enum class Stall { noReader, readerNotReading, spoolerNotReading, spoolerNotEnding };

class PrinterStall : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        boxes.clear();
        answers.clear();
        atBox = nullptr;
        deviceErrorHandler = recordingBox;
        ASSERT_EQ(mkfifo(path("lp0").c_str(), 0600), 0);
    }
    void TearDown() override {
        if (reader >= 0) ::close(reader);
        ProgramTest::TearDown();
    }
    // Sets the printer up to stall as asked (resetPrinter puts it back).
    void arrange(Stall stall, int timeoutMs) {
        printerTimeoutMs = timeoutMs;
        std::remove(path("spooler").c_str());
        if (stall == Stall::noReader || stall == Stall::readerNotReading) {
            setPrinterDestination(path("lp0"));
            if (stall == Stall::readerNotReading) reader = ::open(path("lp0").c_str(), O_RDONLY | O_NONBLOCK);
        } else if (stall == Stall::spoolerNotReading) {
            spoolerCommand = {"sh", "-c", "echo $$ > " + path("spooler") + "; exec sleep 60"};
        } else {
            spoolerCommand = {"sh", "-c", "echo $$ > " + path("spooler") + "; cat >/dev/null; exec sleep 60"};
        }
    }
    // A whole print; false when its output was lost.
    bool print() {
        PrintJob job;
        if (!startPrintJob(job, "Nelox: WORK.CAT")) return false;
        writePrintJob(job, pageOfText);
        return endPrintJob(job);
    }
    int reader = -1;
};

// The spooler's process; 0 when it was stopped before it said.
pid_t spoolerPid(const std::string& file) { return pid_t(std::atoi(fileBytes(file).c_str())); }

bool gone(pid_t pid) {
    if (pid <= 0) return true;
    for (int i = 0; i < 100; ++i) {
        if (::kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}
}  // namespace

TEST_F(PrinterStall, PrinterThatTakesNothingIsNotReady) {
    for (Stall stall : {Stall::noReader, Stall::readerNotReading, Stall::spoolerNotReading}) {
        SCOPED_TRACE(int(stall));
        boxes.clear();
        arrange(stall, 200);
        answers = {DeviceAnswer::fail};
        EXPECT_FALSE(print());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].printer);
        EXPECT_EQ(criticalErrorLines(boxes[0]).error, "          Disk drive not ready          ");
        if (stall == Stall::spoolerNotReading) { EXPECT_TRUE(gone(spoolerPid(path("spooler")))); }
        resetPrinter();
    }
}

TEST_F(PrinterStall, RetryPrintsOnceAReaderHasCome) {
    printerTimeoutMs = 200;
    setPrinterDestination(path("lp0"));
    static int lateReader = -1;
    static std::string fifo;
    fifo = path("lp0");
    atBox = [] { lateReader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK); };
    answers = {DeviceAnswer::retry};
    PrintJob job;
    ASSERT_TRUE(startPrintJob(job, "Nelox: WORK.CAT"));
    writePrintJob(job, "page one\f");
    EXPECT_TRUE(endPrintJob(job));
    EXPECT_EQ(boxes.size(), 1u);
    char got[64] = {};
    EXPECT_EQ(::read(lateReader, got, sizeof got), 9);
    EXPECT_STREQ(got, "page one\f");
    ::close(lateReader);
}

// Esc while the printer waits: the print is abandoned at once, without the
// box. An Esc met while the entries are printed stays for the print loop,
// which stops at it; one met when the print has ended (the spooler) is not
// left for the screen after it, which would take it as its own Esc.
TEST_F(PrinterStall, EscAbortsWhileThePrinterWaits) {
    for (Stall stall : {Stall::noReader, Stall::readerNotReading, Stall::spoolerNotReading, Stall::spoolerNotEnding}) {
        SCOPED_TRACE(int(stall));
        arrange(stall, 60000);
        typeAhead("q\x1b");
        auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(print());
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
        EXPECT_TRUE(boxes.empty());
        bool spooler = stall == Stall::spoolerNotReading || stall == Stall::spoolerNotEnding;
        if (spooler) {
            EXPECT_EQ(queuedKeyCount(), 0);
            EXPECT_TRUE(gone(spoolerPid(path("spooler"))));
        } else {
            ASSERT_EQ(queuedKeyCount(), 1);
            EXPECT_EQ(getKey(), keyEsc);
        }
        if (reader >= 0) ::close(reader);
        reader = -1;
        resetPrinter();
    }
}

// SIGTERM while the printer waits ends the program as anywhere else: the
// rescue copy of the changes, status 143, and no spooler left behind.
TEST_F(PrinterStall, SigtermEndsTheProgramWhileThePrinterWaits) {
    catalogFileName = path("WORK.CAT");
    CatalogNode* volume = newNode("WORK:");
    volume->attr = 0x18;
    insertChild(volume, catalogRoot);
    catalogChanged = true;
    for (Stall stall : {Stall::noReader, Stall::readerNotReading, Stall::spoolerNotReading}) {
        SCOPED_TRACE(int(stall));
        arrange(stall, 60000);
        EXPECT_EXIT(
            {
                installErrorHandlers();
                std::thread([] {
                    std::this_thread::sleep_for(300ms);
                    ::kill(::getpid(), SIGTERM);
                }).detach();
                print();
                std::_Exit(1);
            },
            ::testing::ExitedWithCode(143),
            "unsaved changes are in .*/WORK.CAT(\\.[0-9]+)?\\.SAV");  // each end its own copy
        if (stall == Stall::spoolerNotReading) { EXPECT_TRUE(gone(spoolerPid(path("spooler")))); }
        resetPrinter();
    }
}
