// Archives read by worker processes: hostile samples from libarchive's own
// test suite and workers that fail in each way a parser can. Every failure
// ends in the damage mark on that archive, and the next archive is read by
// a new worker as usual; no worker is left behind, running or dead, and no
// descriptor stays open.
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "platform/archive_pool.h"
#include "scan/archive_members.h"
#include "scan/archive_reader.h"
#include "scan_fixture.h"

namespace {

int openDescriptors() {
    int count = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d)) count += e->d_name[0] != '.';
    closedir(d);
    return count - 1;  // the listing's own
}

// Children of this process, running or dead and not waited for.
std::vector<std::string> childStates() {
    std::vector<std::string> out;
    DIR* d = opendir("/proc");
    while (dirent* e = readdir(d)) {
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == getpid()) out.push_back(std::string(e->d_name) + ":" + state);
    }
    closedir(d);
    return out;
}

class ArchiveSandboxTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        makeDir("disk");
        makeDir("src");
        writeFile("src/a.txt", "hello\n");
        saved = workerLimits;
        descriptors = openDescriptors();
    }
    void TearDown() override {
        workerLimits = saved;
        archiveWorkerSeam = WorkerSeam::none;
        endArchiveWorkers();
        EXPECT_EQ(childStates(), std::vector<std::string>{}) << "no worker left, running or dead";
        EXPECT_EQ(openDescriptors(), descriptors) << "no descriptor left open";
        ScanTest::TearDown();
    }
    void zip(const std::string& name) {
        toolOutput("cd '" + path("src") + "' && zip -q '" + path("disk/" + name) + "' a.txt");
    }
    void copyFixture(const std::string& name) {
        toolOutput("cp '" NELOX_SOURCE_DIR "/tests/fixtures/libarchive/" + name + "' '" + path("disk") + "'");
    }
    std::string markOf(const std::string& name) {
        CatalogNode* entry = findChild(name, directoryOf(read, ""));
        return !entry ? "<no entry>" : entry->comment ? *entry->comment : "";
    }
    std::vector<std::string> membersOf(const std::string& name) {
        std::vector<std::string> out;
        CatalogNode* archive = directoryOf(read, "\\" + name);
        for (CatalogNode* m = archive ? archive->firstChild : nullptr; m; m = m->next) out.push_back(m->name);
        return out;
    }
    WorkerLimits saved;
    int descriptors = 0;
};

using Clock = std::chrono::steady_clock;

// Each sample is damaged; the zip read after all of them is whole.
TEST_F(ArchiveSandboxTest, HostileSamplesAreMarkedAndTheReadGoesOn) {
    const char* samples[] = {
        "test_read_format_xar_doublelink.xar",
        "test_read_format_rar_newsub_huge.rar",
        "test_read_format_rar5_data_ready_pointer_leak.rar",
        "test_read_format_iso_rockridge_zf_overflow.iso",
        "test_read_pax_empty_val_no_nl.tar",
    };
    for (const char* s : samples) copyFixture(s);
    zip("zz.zip");
    workerLimits.cpuBase = std::chrono::milliseconds(1500);
    Clock::time_point started = Clock::now();
    ASSERT_NE(readPath("disk"), nullptr);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(20)) << "the endless loop was cut short";
    for (const char* s : samples) EXPECT_EQ(markOf(s), corruptedArchiveText) << s;
    EXPECT_EQ(markOf("zz.zip"), "");
    EXPECT_EQ(membersOf("zz.zip"), std::vector<std::string>{"a.txt"});
}

struct SeamCase {
    WorkerSeam seam;
    const char* what;
};

// A worker killed mid-file, one that sends garbage, one that sleeps for ever
// and one that allocates without end.
TEST_F(ArchiveSandboxTest, AFailingWorkerIsEndedAndReplaced) {
    const SeamCase cases[] = {
        {WorkerSeam::killedMidFile, "killed"},
        {WorkerSeam::garbage, "garbage"},
        {WorkerSeam::sleeps, "sleeps"},
        {WorkerSeam::allocates, "allocates"},
    };
    zip("a.zip");
    zip("b.zip");
    workerLimits.silence = std::chrono::milliseconds(1000);
    workerLimits.cpuBase = std::chrono::milliseconds(5000);
    for (const SeamCase& c : cases) {
        SCOPED_TRACE(c.what);
        archiveWorkerSeam = c.seam;  // the first archive's worker only
        if (read) freeDetachedSubtree(read);
        read = nullptr;
        ASSERT_NE(readPath("disk"), nullptr);
        // The first archive the walk meets is the one whose worker fails.
        std::string hit = markOf("a.zip").empty() ? "b.zip" : "a.zip", next = hit == "a.zip" ? "b.zip" : "a.zip";
        EXPECT_EQ(markOf(hit), corruptedArchiveText);
        EXPECT_EQ(membersOf(hit), std::vector<std::string>{"FIRST"}) << "what came before the fault stays";
        EXPECT_EQ(markOf(next), "");
        EXPECT_EQ(membersOf(next), std::vector<std::string>{"a.txt"});
        EXPECT_EQ(idleArchiveWorkers(), 1u) << "the new worker stays for the next file";
    }
}

// Inside the filter neither a file can be opened for writing nor a socket
// made: each call fails with EPERM (1).
TEST_F(ArchiveSandboxTest, TheWorkerCannotWriteFilesNorOpenSockets) {
    zip("a.zip");
    archiveWorkerSeam = WorkerSeam::probe;
    ASSERT_NE(readPath("disk"), nullptr);
    EXPECT_EQ(membersOf("a.zip"), std::vector<std::string>{"open=1 socket=1 unix=1"});
    EXPECT_EQ(access("/tmp/nelox-worker-probe", F_OK), -1);
}

// Many archives share one worker.
TEST_F(ArchiveSandboxTest, OneWorkerReadsArchiveAfterArchive) {
    for (const char* name : {"a.zip", "b.zip", "c.zip", "d.zip"}) zip(name);
    ASSERT_NE(readPath("disk"), nullptr);
    for (const char* name : {"a.zip", "b.zip", "c.zip", "d.zip"})
        EXPECT_EQ(membersOf(name), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(childStates().size(), 1u);
}

}  // namespace
