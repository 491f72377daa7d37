// Printing through a real CUPS scheduler of the test's own: a private cupsd
// on a socket in a temporary directory, with raw queues, keeping every job's
// data so that what arrived can be compared byte for byte.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
// GCC 12 reports a false maybe-uninitialized inside libstdc++'s regex
// compiler (std::function in its state machine).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>
#include <thread>
#include <vector>

#include "browser/print.h"
#include "catalog/catalog_tree.h"
#include "devices/printer.h"
#include "harness.h"
#include "platform/file_io.h"
#include "tmux_session.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::commandOutput;
using e2e::shellQuote;

std::string findProgram(const std::string& name) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
        if (access((std::string(dir) + "/" + name).c_str(), X_OK) == 0) return std::string(dir) + "/" + name;
    return "";
}

void setOrUnset(const char* name, const std::optional<std::string>& value) {
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

class CupsPrintTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        for (const char* tool : {"cupsd", "lpadmin", "lp", "lpstat", "cupsreject"})
            if (findProgram(tool).empty()) GTEST_SKIP() << "CUPS is not installed (no " << tool << "): skipped";
        for (const char* name : {"CUPS_SERVER", "LPDEST", "PRINTER", "LC_ALL"})
            if (const char* value = std::getenv(name))
                savedEnv.emplace_back(name, value);
            else
                savedEnv.emplace_back(name, std::nullopt);
        setenv("LC_ALL", "C", 1);
        unsetenv("LPDEST");
        unsetenv("PRINTER");
        startScheduler();
        if (!running())
            GTEST_SKIP() << "a private cupsd could not be started here: skipped ("
                         << fileBytes(cups + "/log/error_log").substr(0, 300) << ")";
        for (const char* queue : {"office", "lab"})
            ASSERT_EQ(run(findProgram("lpadmin") + " -p " + queue + " -v file:///dev/null -E"), 0);
        printToFile = false;
        setPrinterDestination({});
        addExampleVolume();
    }
    void TearDown() override {
        stopScheduler();
        for (auto& [name, value] : savedEnv) setOrUnset(name, value);
        ProgramTest::TearDown();
    }

    void startScheduler() {
        cups = path("cups");
        for (const char* sub : {"conf", "spool/tmp", "cache", "state", "log"}) fs::create_directories(cups + "/" + sub);
        // The scheduler runs its helpers as lp, which must reach the spool.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
        std::ofstream(cups + "/conf/cupsd.conf") << "Listen " << cups << "/cups.sock\n"
                                                 << "Browsing Off\nWebInterface No\nLogLevel warn\n"
                                                    "PreserveJobFiles Yes\nPreserveJobHistory Yes\nMaxJobs 0\n"
                                                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                                    "<Policy default>\n  <Limit All>\n    Order allow,deny\n"
                                                    "    Allow all\n  </Limit>\n</Policy>\n";
        std::ofstream(cups + "/conf/cups-files.conf")
            << "ServerRoot " << cups << "/conf\nRequestRoot " << cups << "/spool\nTempDir " << cups
            << "/spool/tmp\nCacheDir " << cups << "/cache\nStateDir " << cups << "/state\n"
            << "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\nAccessLog " << cups << "/log/access_log\n"
            << "ErrorLog " << cups << "/log/error_log\nPageLog " << cups << "/log/page_log\nFileDevice Yes\n";
        setenv("CUPS_SERVER", (cups + "/cups.sock").c_str(), 1);
        std::string cupsd = findProgram("cupsd");
        std::string conf = cups + "/conf/cupsd.conf", files = cups + "/conf/cups-files.conf";
        pid = fork();
        if (pid == 0) {
            execl(cupsd.c_str(), "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), (char*)nullptr);
            _exit(127);
        }
        for (auto until = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < until;) {
            if (running()) return;
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            std::this_thread::sleep_for(100ms);
        }
    }
    void stopScheduler() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    bool running() { return pid > 0 && commandOutput("lpstat -r") == "scheduler is running\n"; }
    int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

    // The jobs a queue has had, oldest first, as lpstat names them.
    std::vector<std::string> jobsOf(const std::string& queue) {
        std::vector<std::string> ids;
        std::string listing = commandOutput("lpstat -W all -o " + shellQuote(queue));
        std::regex id("^(" + queue + "-[0-9]+) ", std::regex::multiline);
        for (std::sregex_iterator it(listing.begin(), listing.end(), id), end; it != end; ++it) ids.push_back((*it)[1]);
        std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
            return std::stoi(a.substr(a.rfind('-') + 1)) < std::stoi(b.substr(b.rfind('-') + 1));
        });
        return ids;
    }
    // The bytes the scheduler received for a job, and its control file.
    std::string dataOf(const std::string& job) {
        char name[32];
        std::snprintf(name, sizeof name, "d%05d-001", std::stoi(job.substr(job.rfind('-') + 1)));
        return fileBytes(cups + "/spool/" + name);
    }
    // Whether the job's control file, which the scheduler writes a moment
    // after it took the job, holds text.
    bool controlHolds(const std::string& job, const std::string& text) {
        char name[32];
        std::snprintf(name, sizeof name, "c%05d", std::stoi(job.substr(job.rfind('-') + 1)));
        for (auto until = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < until;) {
            if (fileBytes(cups + "/spool/" + name).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    void addExampleVolume() {
        CatalogNode* volume = newNode("DISK1:");
        volume->attr = attrVolume | attrDirectory;
        insertChild(volume, catalogRoot);
        CatalogNode* root = newNode();
        root->attr = attrDirectory;
        setComment(root, "DISK1:\\");
        insertChild(root, volume);
        for (int i = 0; i < 70; ++i) {  // more than one page
            CatalogNode* file = newNode("FILE" + std::to_string(i) + ".TXT");
            file->attr = attrArchive;
            file->size = 100 + i;
            insertChild(file, root);
            list.items.push_back(file);
        }
    }
    // What one print sends: the listing as written to disk, then a form feed.
    std::string expectedJob() {
        printToFile = true;
        listingFileName = "EXPECTED.LST";
        printList(list);
        return readFile("EXPECTED.LST") + "\f";
    }

    std::string cups;
    pid_t pid = -1;
    EntryList list;
    std::vector<std::pair<const char*, std::optional<std::string>>> savedEnv;
};

DeviceAnswer failing(const DeviceError&) { return DeviceAnswer::fail; }

TEST_F(CupsPrintTest, EachPrintArrivesWholeAsOneTitledJobInTheChosenQueue) {
    std::string job = expectedJob();
    ASSERT_NE(job.find("\r\n\f"), std::string::npos);  // two pages and CR LF line ends

    setPrinterDestination("office");
    printList(list);
    printList(list);
    std::vector<std::string> office = jobsOf("office");
    ASSERT_EQ(office.size(), 2u);
    for (const std::string& id : office) {
        EXPECT_EQ(dataOf(id), job) << id;
        EXPECT_TRUE(controlHolds(id, "Nelox: CATALOG.CAT")) << id;
    }
    EXPECT_EQ(printProblem(), "");

    // Without --printer the spooler chooses, as lp reads LPDEST and PRINTER.
    setPrinterDestination({});
    struct Case {
        std::optional<std::string> lpdest, printer;
    } cases[] = {{"lab", std::nullopt}, {std::nullopt, "lab"}, {"lab", "office"}};
    size_t expected = 0;
    for (const Case& c : cases) {
        setOrUnset("LPDEST", c.lpdest);
        setOrUnset("PRINTER", c.printer);
        printList(list);
        EXPECT_EQ(jobsOf("lab").size(), ++expected);
    }
    EXPECT_EQ(jobsOf("office").size(), 2u);
    EXPECT_EQ(dataOf(jobsOf("lab").back()), job);
}

TEST_F(CupsPrintTest, ACatalogNameThatIsNoUtf8StillGivesATitledJob) {
    catalogFileName = "disks\xe9\x01.cat";  // Latin-1 and a control character
    setPrinterDestination("office");
    printList(list);
    std::vector<std::string> office = jobsOf("office");
    ASSERT_EQ(office.size(), 1u) << printProblem();
    EXPECT_TRUE(controlHolds(office[0], "Nelox: disks\xc3\xa9?.cat"));
}

TEST_F(CupsPrintTest, ARefusingQueueAndAStoppedSchedulerAreToldApart) {
    deviceErrorHandler = failing;
    setPrinterDestination("office");
    ASSERT_EQ(run("cupsreject office"), 0);
    printList(list);
    std::string refused = printProblem();
    EXPECT_NE(refused.find("office"), std::string::npos) << refused;
    EXPECT_NE(refused.find("(scheduler is running)"), std::string::npos) << refused;
    EXPECT_TRUE(jobsOf("office").empty());

    ASSERT_EQ(run("cupsaccept office"), 0);
    printList(list);
    EXPECT_EQ(printProblem(), "");

    // With the scheduler gone the name is no queue any more, so the job goes
    // to the spooler only without --printer.
    stopScheduler();
    setPrinterDestination({});
    setenv("LPDEST", "office", 1);
    printList(list);
    std::string stopped = printProblem();
    EXPECT_NE(stopped.find("(scheduler is not running)"), std::string::npos) << stopped;
}

}  // namespace
