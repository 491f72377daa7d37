// The mounted catalog and the ncdu import on a catalog of 1,000,000 entries
// (20 volumes of 500 directories of 100 files; the number of directories
// per volume scales it):
//   find MNT -printf '%s %p\n' over the mounted catalog vs the same over a
//     real directory tree of the same shape (warm: the best of three runs
//     after one that fills the caches), target at most 2x;
//   the mount ready (its directory a mount point) after the start, target
//     under 1 s;
//   --import ncdu of an export of the same tree vs loading the catalog
//     (--list), target at most 1.5x: of a list of names and sizes, and of
//     one with the times too (as ncdu -e writes it; the times are then kept
//     in the details store, which the import writes).
// The real tree is made of empty files under the temporary directory. The
// load averages are printed before and after.
//
//   bench_mount_and_import [DIRECTORIES_PER_VOLUME]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/memory.h"
#include "base/settings.h"
#include "bench_support.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_tree.h"

namespace {

constexpr int volumes = 20;
constexpr int filesPerDirectory = 100;

std::string numbered(const char* prefix, int n, int width, const char* suffix = "") {
    char text[64];
    std::snprintf(text, sizeof text, "%s%0*d%s", prefix, width, n, suffix);
    return text;
}

// The catalog, the same tree on disk, and an ncdu export of it, together.
// The two ncdu exports: without times and with them.
struct NcduLists {
    FILE* plain;
    FILE* timed;
    template <class... A>
    void print(const char* format, A... a) {
        std::fprintf(plain, format, a...);
        std::fprintf(timed, format, a...);
    }
};

long buildAll(int directories, const std::string& treeRoot, const std::string& ncduPath) {
    NcduLists ncdu{std::fopen(ncduPath.c_str(), "w"), std::fopen((ncduPath + ".timed").c_str(), "w")};
    ncdu.print("%s", "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\"},\n[{\"name\":\"/tree\"}");
    long entries = 0;
    unsigned seed = 12345;
    for (int v = 1; v <= volumes; ++v) {
        std::string label = numbered("VOL", v, 2);
        CatalogNode* volume = newNode(label + ":");
        volume->attr = 0x18;
        insertChild(volume, catalogRoot);
        CatalogNode* root = newNode();
        setComment(root, label + ":");
        ncdu.print(",\n[{\"name\":\"%s\"}", label.c_str());
        std::filesystem::create_directories(treeRoot + "/" + label);
        std::vector<CatalogNode*> dirs;
        for (int d = 1; d <= directories; ++d) {
            std::string name = numbered("DIR", d, 4);
            CatalogNode* sub = newNode(name);
            sub->attr = 0x10;
            sub->size = -1;
            insertChild(sub, root);
            CatalogNode* dir = newNode();
            setComment(dir, label + ":\\" + name);
            dirs.push_back(dir);
            std::string path = treeRoot + "/" + label + "/" + name;
            ::mkdir(path.c_str(), 0755);
            ncdu.print(",\n[{\"name\":\"%s\"}", name.c_str());
            CatalogNode* last = nullptr;
            for (int f = 1; f <= filesPerDirectory; ++f) {
                seed = seed * 1103515245 + 12345;
                std::string file = numbered("IMG", d * 100 + f, 6, ".JPG");
                CatalogNode* entry = newNode(file);
                entry->attr = 0x20;
                entry->size = double(seed % 5'000'000);
                entry->date = 4000 + int16_t(seed % 3000);
                entry->parent = dir;  // appended: names come in order
                (last ? last->next : dir->firstChild) = entry;
                last = entry;
                int fd = ::open((path + "/" + file).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) {
                    if (::ftruncate(fd, off_t(entry->size)) != 0) std::perror("ftruncate");
                    ::close(fd);
                }
                std::fprintf(ncdu.plain, ",\n{\"name\":\"%s\",\"asize\":%.0f}", file.c_str(), double(entry->size));
                std::fprintf(ncdu.timed, ",\n{\"name\":\"%s\",\"asize\":%.0f,\"mtime\":%u}", file.c_str(),
                             double(entry->size), 1'500'000'000 + seed % 300'000'000);
                ++entries;
            }
            ncdu.print("%s", "]");
            ++entries;
        }
        ncdu.print("%s", "]");
        for (auto d = dirs.rbegin(); d != dirs.rend(); ++d) insertChild(*d, volume);
        insertChild(root, volume);
    }
    ncdu.print("%s", "]]\n");
    std::fclose(ncdu.plain);
    std::fclose(ncdu.timed);
    return entries;
}

double best(const std::vector<std::string>& args, const std::string& output, int okStatus = 0) {
    double fastest = -1;
    for (int i = 0; i < 3; ++i) {
        ProgramRun run = runProgram(args, false, output);
        if (run.status != okStatus) return -1;
        if (fastest < 0 || run.seconds < fastest) fastest = run.seconds;
    }
    return fastest;
}

void compare(const char* what, double ours, const char* peer, double theirs, double limit) {
    std::printf("%-36s %7.3f s   %-30s %7.3f s   ratio %.2f (target <= %.1f)%s\n", what, ours, peer, theirs,
                ours / theirs, limit, ours < 0 || theirs < 0 ? "  FAILED TO RUN" : "");
}

bool isMountPoint(const std::string& dir) {
    struct stat st {
    }, up{};
    return ::stat(dir.c_str(), &st) == 0 && ::stat((dir + "/..").c_str(), &up) == 0 && st.st_dev != up.st_dev;
}

// Starts the mount; the seconds until DIR is a mount point, -1 when it never is.
double startMount(const std::string& nelox, const std::string& dir, const std::string& catalog, pid_t* pid) {
    std::vector<std::string> args = {nelox, "--mount", dir, catalog};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    if (posix_spawn(pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    while (secondsSince(start) < 60) {
        if (isMountPoint(dir)) return secondsSince(start);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    int directories = argc > 1 ? std::atoi(argv[1]) : 500;
    std::string nelox = std::filesystem::canonical("/proc/self/exe").parent_path() / "nelox";
    std::string dir = std::filesystem::temp_directory_path() / ("nelox-bench-mount-" + std::to_string(getpid()));
    std::string catalog = dir + "/BENCH.CAT", tree = dir + "/tree", ncdu = dir + "/ncdu.json", mnt = dir + "/mnt";
    std::filesystem::create_directories(mnt);

    memoryBudget = int64_t(1) << 40;
    resetSettings();
    settings.defaultCatalog = catalog;
    newCatalog();
    long entries = buildAll(directories, tree, ncdu);
    if (!writeCatalogFile(catalog, catalogRoot).ok()) {
        std::fprintf(stderr, "bench: cannot write %s\n", catalog.c_str());
        return 1;
    }
    std::printf("catalog of %ld entries, %.1f MB; ncdu export %.1f MB\n", entries,
                std::filesystem::file_size(catalog) / 1e6, std::filesystem::file_size(ncdu) / 1e6);

    std::printf("load average %s\n", machineLoad().c_str());
    std::string out = dir + "/out";
    double load = best({nelox, "--list", catalog}, out);
    auto import = [&](const std::string& list) {
        double fastest = -1;
        for (int i = 0; i < 3; ++i) {
            std::filesystem::remove(dir + "/IMPORT.CAT");
            std::filesystem::remove(dir + "/IMPORT.CAT.sqlite");
            ProgramRun run =
                runProgram({nelox, "--import", "ncdu", list, "--label", "TREE", dir + "/IMPORT.CAT"}, false, out);
            if (run.status == 0 && (fastest < 0 || run.seconds < fastest)) fastest = run.seconds;
        }
        return fastest;
    };
    compare("--import ncdu (with its save)", import(ncdu), "loading the catalog (--list)", load, 1.5);
    compare("--import ncdu with times", import(ncdu + ".timed"), "loading the catalog (--list)", load, 1.5);

    pid_t pid = -1;
    double ready = startMount(nelox, mnt, catalog, &pid);
    std::printf("%-36s %7.3f s   (target < 1 s)\n", "mount ready", ready);
    std::vector<std::string> findMount = {"find", mnt, "-printf", "%s %p\n"};
    std::vector<std::string> findTree = {"find", tree, "-printf", "%s %p\n"};
    runProgram(findMount, false, out);  // warm both
    runProgram(findTree, false, out);
    compare("find -printf over the mount", best(findMount, out), "the same over the real tree", best(findTree, out),
            2.0);
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    std::printf("load average %s\n", machineLoad().c_str());
    if (!std::getenv("BENCH_KEEP"))
        std::filesystem::remove_all(dir);
    else
        std::printf("kept %s\n", dir.c_str());
    return 0;
}
