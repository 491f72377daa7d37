// Seeded random keys through the whole program, from start-up on: every
// screen and dialog, F1 help over each, Locate and the levels opened from it,
// on a small catalog, a directory tree with hostile names and a FAT image,
// while the terminal now and then changes size. A walk fails on an exception
// that would end in the fatal-error box, on a sanitizer report (the process
// dies with the seed printed first), on a hang (a watchdog ends the process)
// and on a help box that does not give the screen back as it was.
//
// NELOX_WALK_SEED=S runs that seed alone; NELOX_WALK_KEYS=N sets the number
// of keys of each seed.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../browser/browser_test_support.h"
#include "base/memory.h"
#include "base/text.h"
#include "catalog/catalog_file.h"
#include "devices/printer.h"
#include "devices/terminal.h"
#include "dialogs/catalog_dialogs.h"
#include "errors/critical_error.h"
#include "errors/exit_handler.h"
#include "harness.h"
#include "host_disks.h"
#include "platform/drives.h"
#include "platform/file_io.h"
#include "screen/display.h"
#include "screen/grid.h"
#include "screen/help_box.h"
#include "shell/main_menu.h"
#include "shell/program.h"

namespace {

// The walk's keys for this seed are used up.
struct WalkEnded {};

constexpr int seedsPerCase = 5;
constexpr int defaultKeysPerSeed = 10000;
constexpr auto hangLimit = std::chrono::seconds(60);

int keysPerSeed() {
    const char* keys = std::getenv("NELOX_WALK_KEYS");
    return keys && std::atoi(keys) > 0 ? std::atoi(keys) : defaultKeysPerSeed;
}

// Keys as a user with no idea what the screen says might press them.
class KeyWalk {
public:
    KeyWalk(uint64_t seed, int keys) : rng(seed), seed(seed), keysLeft(keys) {}

    // One wait for keys: a key, now and then several at once.
    void handOut(const std::vector<const char*>* hints) {
        if (keysLeft <= 0) throw WalkEnded{};
        if (hints && pending.empty() && chance(3))
            for (char32_t c : toCodePoints((*hints)[pick(hints->size())])) pending.push_back({int(c)});
        int count = chance(12) ? 2 + int(pick(4)) : 1;
        for (int i = 0; i < count && keysLeft > 0; ++i) queue(nextKey());
        if (chance(150)) failFileOperationAfter(1 + int(pick(30)), chance(2) ? EIO : ENOMEDIUM);
        if (chance(80)) resizeTerminal();
    }
    // A poll during work: rarely, a key typed ahead.
    void poll() {
        if (keysLeft > 0 && chance(300)) queue(nextKey());
    }
    // Keys a run of the program begins with: mostly the default catalog
    // loaded, so that the browser has entries.
    void startRun() {
        if (chance(4)) return;
        pending.push_back({'x'});
        pending.push_back({keyEnter});
    }
    bool chance(int oneIn) { return pick(uint64_t(oneIn)) == 0; }
    uint64_t pick(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); }

    // The last keys handed out, for the failure message.
    std::string recentKeys() {
        std::lock_guard<std::mutex> lock(historyMutex);
        std::string out;
        for (const std::vector<int>& key : history) {
            out += key.size() == 2 ? "0," + std::to_string(key[1]) : std::to_string(key[0]);
            out += ' ';
        }
        return out;
    }
    std::atomic<uint64_t> progress{0};
    uint64_t handedOut = 0;
    uint64_t keysHash = 0xcbf29ce484222325ULL;

private:
    // The terminal takes another size, smaller than the standard screen now
    // and then; screens that follow the size see it at their next key wait.
    void resizeTerminal() {
        static const TerminalSize sizes[] = {{25, 80}, {43, 132}, {30, 100}, {60, 220}, {24, 70}, {26, 81}};
        sizeWithoutTerminal = sizes[pick(std::size(sizes))];
        ++terminalResizes;
    }
    std::vector<int> nextKey() {
        if (!pending.empty()) {
            std::vector<int> key = pending.front();
            pending.pop_front();
            return key;
        }
        static const int named[] = {scanUp,  scanDown, scanLeft, scanRight, scanHome, scanEnd, scanPgUp, scanPgDn,
                                    scanIns, scanDel,  scanF9,   scanF10,   scanAltC, scanF1,  scanF2};
        static const char32_t foreign[] = {U'é', U'»', U'«', U'€', U'中', U'\u0301', U'░', U'ß'};
        static const std::string typed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-_*?<>,#=+:/";
        uint64_t roll = pick(100);
        if (roll < 45) return {typed[pick(typed.size())]};
        if (roll < 55) return {keyEnter};
        if (roll < 60) return {keyEsc};
        if (roll < 80) return {0, named[pick(std::size(named))]};
        if (roll < 83) return {0, int(pick(256))};
        if (roll < 92) return {int(1 + pick(31))};  // control characters, Backspace and Ctrl+A/B among them
        if (roll < 96) return {keyBackspace};
        return {int(foreign[pick(std::size(foreign))])};
    }
    void queue(std::vector<int> key) {
        for (int code : key) {
            queueKey(code);
            keysHash = (keysHash ^ uint64_t(code)) * 0x100000001b3ULL;
        }
        ++handedOut;
        --keysLeft;
        std::lock_guard<std::mutex> lock(historyMutex);
        history.push_back(std::move(key));
        if (history.size() > 60) history.pop_front();
    }

    std::mt19937_64 rng;
    uint64_t seed;
    int keysLeft;
    std::deque<std::vector<int>> pending;
    std::mutex historyMutex;
    std::deque<std::vector<int>> history;
};

KeyWalk* walk = nullptr;

// Texts that say which screen or dialog waits for a key, most particular
// first, with keys that lead somewhere from there ("\r" is Enter).
struct Sighting {
    const char* screen;
    const char* text;
    std::vector<const char*> hints;
};
const Sighting sightings[] = {
    {"help", "Esc or F1 closes this help", {"\x1b"}},
    {"critical error", "Critical Error", {"R", "I", "F", "A"}},
    {"exit box", "Confirm: (Y/N)?", {"Y", "N"}},
    {"save changes", "do you wish to save it", {"Y", "N"}},
    {"label", "Enter a new label name", {"\r", "LABEL1\r", "N", "Y"}},
    {"volume exists", "already exists.", {"U", "L", "\x1b"}},
    {"same serial", "(the same serial number).", {"U", "K", "\x1b"}},
    {"stop reading", "Stop reading and drop this volume?", {"Y", "N"}},
    {"verify against", "Catalogued volume to verify against", {"\r", "DISK1\r", "GAMES:\r", "NONE\r"}},
    {"verify list", "  Status     Path", {"P", "\x1b"}},
    {"statistics", "Statistics of ", {"T", "E", "Y", "S", "V", "B", "\x1b"}},
    {"media page",
     "Locate: media details",
     {"\x1b", "\r", "image\r", "audio/*\r",
      "\x02"
      "2019-07-01\r",
      "\x02\x02"
      "1999-13-01\r",
      "\x02\x02\x02"
      "artist=*a*\r",
      "\x02\x02\x02"
      "=\r"}},
    {"details box", " Details: ", {"\x1b"}},
    {"typed path", "Enter COMPLETE PATH", {"../../../tree\r", "../../../tree/SUB\r", "../../../floppy.img\r"}},
    {"listing name", "file -> ", {"\r", "list\r", "../list.txt\r"}},
    {"print", "Print Catalog", {"D", "Y", "N"}},
    {"sort", "Sort on which field?", {"D", "E", "F", "P", "S", "A"}},
    {"find free space", "enter Free Space required", {"100\r", "1e9\r", "-5\r"}},
    {"find text", "enter search string", {"FILE*\r", "*.TXT\r", "c\r", "?\r"}},
    {"find", "search Filenames Comments or Size", {"F", "C", "S"}},
    {"delete volumes", "Delete volume", {"D", "Y", "\x1b"}},
    {"csv name",
     "write the list to CSV file",
     {"\r", "\b\b\bHITS.CSV\r", "/proc/no-such/x.csv\r", "../../../tree/x.csv\r"}},
    {"locate result", "<ENTER> open  Sort  Info", {"S", "I", "C", "D", "X", "F", "\r", "\x1b", "SNA", "SVD", "C\x02"}},
    // \x02 moves to the next field of the form.
    {"locate form",
     "Size more than   :",
     {"\x1b", "\x1b", "\r", "*.TXT\r", "/^FILE[0-9]+\\.TXT$\r", "/[\r", "/(a+)+$\r", "/(?<x\r",
      "\x02"
      "100K\r",
      "\x02"
      "1X\r",
      "\x02\x02"
      "2G\r",
      "\x02\x02\x02"
      "1990-02-29\r",
      "\x02\x02\x02"
      "2024-13-45\r",
      "\x02\x02\x02\x02"
      "2100-01-01\r",
      "\x02\x02\x02\x02\x02"
      "c\r",
      "\x02\x02\x02\x02\x02\x02"
      "D*\r",
      "\x02\x02\x02\x02\x02\x02"
      "[\r"}},
    {"browser",
     "Info  Comments  Display-dir",
     {"I", "C", "D", "F", "N", "P", "O", "E", "S", "W", "V", "<", ">", "L", "A", "Z", "T"}},
    {"read disks", "Read disks into catalog", {"A\r", "B\r", "*\r", "C\r", "#", "+", "=A\r", "=B\r", "#A\r"}},
    {"colours", "Screen Colors", {"\x1b"}},
    {"print settings", "Print Settings", {"\x1b"}},
    {"masks", "Mask Settings", {"\x1b"}},
    {"default catalog", "Enter default catalog file", {"\r", "OTHER.CAT\r"}},
    {"defaults file", "Enter alternate default filename", {"\r", "OTHER.DEF\r"}},
    {"settings", "Colors  File  Title-screen", {"C", "F", "T", "P", "M", "D", "R", "W", "S", "A"}},
    {"save dialog", "Write Catalog to disk", {"\r", "SAVED.CAT\r", "Y", "N"}},
    {"load dialog", "Read Catalog from disk", {"\r", "CATALOG.CAT\r", "NEW.CAT\r", "Y", "N"}},
    {"title", "Notice:", {" "}},
    {"main menu", "View  Update  Delete-volumes", {"V", "V", "U", "D", "S", "S", "R", "W", "L", "T"}},
    {"info box", "Comments: ", {}},
    {"too little memory", "TOO LITTLE MEMORY", {}},
    {"no files", "I DON'T SEE ANY FILES HERE", {}},
};
std::map<std::string, int> seen;

// Tallies what the screen shows; the hints of the first screen found.
const std::vector<const char*>* noteScreen() {
    std::string screen;
    for (int r = 1; r <= gridRows; ++r) screen += rowText(r);
    const std::vector<const char*>* hints = nullptr;
    for (const Sighting& s : sightings) {
        if (screen.find(s.text) == std::string::npos) continue;
        ++seen[s.screen];
        if (!hints && !s.hints.empty()) hints = &s.hints;
    }
    if (textAt(3, 2, 1) == "┌" && screen.find("Display-dir") != std::string::npos) ++seen["nested level"];
    if (gridRows > screenRows || gridCols > screenCols) ++seen["larger grid"];
    return hints;
}

// The help box over any screen, checked to give back the grid, cursor and
// all, as it found it.
void checkedHelpBox() {
    GridSnapshot before = snapshotGrid();
    showHelpBox();
    GridSnapshot after = snapshotGrid();
    bool same = before.rows == after.rows && before.cols == after.cols && before.cells == after.cells &&
                before.cursorCell == after.cursorCell && before.cursorShown == after.cursorShown;
    if (!same) throw std::logic_error("the help box did not give the screen back as it was");
}

void walkSource(bool wait) {
    ++walk->progress;
    if (helpKeyHook == showHelpBox) helpKeyHook = checkedHelpBox;
    if (wait)
        walk->handOut(noteScreen());
    else { walk->poll(); }
}

// Ends the process when the program stops asking for keys.
class Watchdog {
public:
    Watchdog(KeyWalk& w, uint64_t seed) : thread([this, &w, seed] { watch(w, seed); }) {}
    ~Watchdog() {
        done = true;
        thread.join();
    }

private:
    void watch(KeyWalk& w, uint64_t seed) {
        uint64_t seen = w.progress;
        auto since = std::chrono::steady_clock::now();
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (w.progress != seen) {
                seen = w.progress;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since > hangLimit) {
                std::fprintf(stderr, "random walk: seed %llu hangs after %llu keys; last keys: %s\n",
                             (unsigned long long)seed, (unsigned long long)w.handedOut, w.recentKeys().c_str());
                std::abort();
            }
        }
    }
    std::atomic<bool> done{false};
    std::thread thread;
};

class RandomKeys : public BrowserTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        hideHostDisks(dir);
        setenv("SHELL", "/bin/true", 1);
        makeTree();
        makeImage();
        work = path("work/a/b");
        std::filesystem::create_directories(work);
        ASSERT_EQ(chdir(work.c_str()), 0);
        makeCatalog();
    }
    void TearDown() override {
        sizeWithoutTerminal = TerminalSize{};
        BrowserTest::TearDown();
    }

    // Drive A: files, a subdirectory, names no DOS disk had.
    void makeTree() {
        const std::string tree = path("tree");
        std::filesystem::create_directories(tree + "/SUB/DEEPER");
        const char* names[] = {"README.TXT",
                               "notes.doc",
                               "»looks-erased",
                               "with:colon",
                               "esc\x1b[31mred",
                               "latin1-\xe9t\xe9",
                               "PACK.ARC",
                               "SUB/INNER.DAT",
                               "SUB/DEEPER/LAST.BIN",
                               "a-name-much-longer-than-any-dos-name-could-ever-have-been.txt"};
        for (const char* name : names) writeFile("tree/" + std::string(name), std::string(100, 'x'));
        ::chmod((tree + "/notes.doc").c_str(), 0444);
        if (std::system(("cd " + tree + " && zip -q PACKED.ZIP README.TXT notes.doc 2>/dev/null").c_str()) != 0)
            std::printf("zip is missing: no zip archive in the tree\n");
        drives.push_back({'A', tree});
    }
    // Drive B: a FAT image with a label, a directory and files.
    void makeImage() {
        const std::string image = path("floppy.img");
        std::string command =
            "mkfs.fat -C -n FLOPPY " + image + " 1440 >/dev/null 2>&1 && MTOOLS_SKIP_CHECK=1 mmd -i " + image +
            " ::DOCS && MTOOLS_SKIP_CHECK=1 mcopy -i " + image + " " + path("tree/README.TXT") + " ::DOCS/READ.ME";
        if (std::system(command.c_str()) != 0) {
            std::printf("mkfs.fat or mtools is missing: no image as drive B\n");
            return;
        }
        drives.push_back({'B', image});
    }
    // The default catalog: two volumes, a page and more of entries,
    // comments, a subdirectory and an archive.
    void makeCatalog() {
        CatalogNode* root = addVolume("DISK1", 123456);
        for (int i = 1; i <= 20; ++i) {
            CatalogNode* e = addEntry(root, "FILE" + std::to_string(i) + ".TXT", i * 1000, 0x14A7 + i);
            if (i % 4 == 0) setComment(e, std::string(size_t(i * 3), 'c'));
        }
        addSubdirectory(root, "SUB");
        addEntry(addDirectory(root, "DISK1:\\SUB"), "INNER.DAT", 5);
        addEntry(root, "PACK.ARC", 300);
        addEntry(addDirectory(root, "DISK1:\\PACK.ARC"), "MEMBER.C", 77);
        CatalogNode* other = addVolume("GAMES");
        addEntry(other, "CHESS.EXE", 40000);
        ASSERT_TRUE(writeCatalogFile("CATALOG.CAT", catalogRoot).ok());
    }

    // One run of the program, start-up to the exit box, as the entry runs it.
    void runProgramOnce(KeyWalk& w) {
        resetProgramState();
        hideHostDisks(dir);
        keySource = walkSource;
        deviceErrorHandler = criticalErrorBox;
        setGivenDrives(drives);
        setPrinterDestination(dir + "/printer.out");
        // Now and then a budget so small that lists and comments run short.
        if (w.chance(5)) memoryBudget = memoryInUse + 2000 + int64_t(w.pick(40000));
        w.startRun();
        initProgram();
        loadCatalogDialog(17, 8);
        runMainMenu();
        shutdownScreen();
    }

    // Runs one seed; the number of keys it took, or a failure.
    void walkSeed(uint64_t seed, int keys) {
        std::printf("random walk: seed %llu, %d keys\n", (unsigned long long)seed, keys);
        std::fflush(stdout);
        KeyWalk w(seed, keys);
        walk = &w;
        sizeWithoutTerminal = TerminalSize{};
        Watchdog watchdog(w, seed);
        int runs = 0;
        try {
            for (;; ++runs) {
                try {
                    runProgramOnce(w);
                } catch (const ProgramAborted&) {  // Abort in the error box ends one run
                }
            }
        } catch (const WalkEnded&) {
        } catch (const std::exception& e) {
            int code = 0;
            try {
                throw;
            } catch (...) { code = fatalCodeForCurrentException(); }
            ADD_FAILURE() << "seed " << seed << ": fatal error " << code << " (" << e.what() << ") after "
                          << w.handedOut << " keys\nlast keys: " << w.recentKeys() << "\n"
                          << screenDump() << "rerun with NELOX_WALK_SEED=" << seed;
        }
        walk = nullptr;
        // Hints follow the screens, so the keys' hash tells whether a rerun
        // of the seed went the same way.
        std::printf("random walk: seed %llu done, %d program runs, keys %016llx\n", (unsigned long long)seed, runs,
                    (unsigned long long)w.keysHash);
    }

    std::vector<DriveOption> drives;
    std::string work;
};

TEST_P(RandomKeys, ThroughEveryScreen) {
    const char* only = std::getenv("NELOX_WALK_SEED");
    if (only) {
        if (GetParam() != 0) GTEST_SKIP() << "one seed given";
        walkSeed(std::strtoull(only, nullptr, 10), keysPerSeed());
        return;
    }
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < seedsPerCase; ++i) walkSeed(uint64_t(GetParam() * seedsPerCase + i + 1), keysPerSeed());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("random walk: %d keys in %.1f s\n", seedsPerCase * keysPerSeed(), seconds);
    std::string unseen;
    for (const Sighting& s : sightings) {
        std::printf("  %-18s %d\n", s.screen, seen[s.screen]);
        if (!seen[s.screen]) unseen += std::string(" ") + s.screen;
    }
    for (const char* extra : {"nested level", "larger grid"}) std::printf("  %-18s %d\n", extra, seen[extra]);
    std::printf("never seen:%s\n", unseen.c_str());
    // A walk that never gets past the first screens proves nothing.
    for (const char* screen : {"main menu", "browser", "nested level", "read disks", "print", "settings", "help",
                               "locate form", "locate result", "larger grid"})
        EXPECT_GT(seen[screen], 0) << screen;
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomKeys, ::testing::Range(0, 6));

}  // namespace
