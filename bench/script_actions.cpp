// The actions for scripts on a catalog of 1,000,000 entries (20 volumes of
// 500 directories of 100 files, a tenth of the files copies of files on the
// other volumes), side by side with their peers in one run:
//   --find with a pattern and a size filter vs grep on the CSV export
//   (target at most 1.5x), --export csv and --export json vs ncdu reading
//   its own export of the same tree and writing it again (targets 1.0x and
//   1.2x), and --duplicates alone. Load included: each is a run of the nelox
//   binary beside this one. Prints the medians of seven rounds (wall and CPU
//   time, user + system), and the load averages before and after.
//
//   bench_script_actions [DIRECTORIES_PER_VOLUME]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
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

long buildCatalog(int directories) {
    long entries = 0;
    unsigned seed = 12345;
    for (int v = 1; v <= volumes; ++v) {
        std::string volumeName = numbered("VOL", v, 2, ":");
        CatalogNode* volume = newNode(volumeName);
        volume->attr = 0x18;
        volume->size = 1e9 + v;
        insertChild(volume, catalogRoot);
        for (int d = directories; d >= 1; --d) {
            CatalogNode* dir = newNode();
            setComment(dir, volumeName + "\\PHOTOS\\" + numbered("DIR", d, 4));
            insertChild(dir, volume);
            for (int f = filesPerDirectory; f >= 1; --f) {
                seed = seed * 1103515245 + 12345;
                bool copy = f % 10 == 0;  // the same name, size and date on every volume
                CatalogNode* file = newNode(numbered("IMG", d * 100 + f, 6, f % 3 ? ".JPG" : ".TXT"));
                file->attr = 0x20;
                file->size = copy ? double(d * 7919 + f) : double(seed % 5'000'000);
                file->date = int16_t(copy ? 5000 : 4000 + seed % 3000);
                if (f % 20 == 1) setComment(file, "comment number " + std::to_string(seed % 1000));
                insertChild(file, dir);
                ++entries;
            }
        }
    }
    return entries;
}

// The same tree as ncdu exports one: nested arrays, a directory's record first.
void writeNcduExport(const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "w");
    std::fputs(
        "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1700000000},\n"
        "[{\"name\":\"/catalog\",\"asize\":4096,\"dsize\":4096,\"dev\":1}",
        out);
    for (CatalogNode* volume = catalogRoot->firstChild; volume; volume = volume->next) {
        std::fprintf(out, ",\n[{\"name\":\"%.*s\",\"asize\":4096,\"dsize\":4096}", int(volume->name.size() - 1),
                     volume->name.data());
        for (CatalogNode* dir = volume->firstChild; dir; dir = dir->next) {
            std::string name = dir->comment->substr(dir->comment->rfind('\\') + 1);
            std::fprintf(out, ",\n[{\"name\":\"%s\",\"asize\":4096,\"dsize\":4096}", name.c_str());
            for (CatalogNode* file = dir->firstChild; file; file = file->next)
                std::fprintf(out, ",\n{\"name\":\"%s\",\"asize\":%.0f,\"dsize\":%.0f}", std::string(file->name).c_str(),
                             double(file->size), file->size + 4096);
            std::fputs("]", out);
        }
        std::fputs("]", out);
    }
    std::fputs("]]\n", out);
    std::fclose(out);
}

// Output into a file, not /dev/null: grep stops at the first match when it
// sees its output is /dev/null. The files of the run before are removed
// first, untimed: truncating them would count against this run.
ProgramRun runInto(std::vector<std::string> args, const std::string& output, const std::string& alsoMade = "") {
    std::filesystem::remove(output);
    if (!alsoMade.empty()) std::filesystem::remove(alsoMade);
    return runProgram(std::move(args), false, output);
}

// The runs of one program: wall and CPU times.
struct Timings {
    std::vector<double> wall, cpu;
    bool failed = false;
    void add(const ProgramRun& run, int okStatus = 0) {
        if (run.status != okStatus) failed = true;
        wall.push_back(run.seconds);
        cpu.push_back(run.cpuSeconds);
    }
};

// Medians of wall and CPU time, side by side with the peer's.
void compare(const char* what, const Timings& ours, const char* peer, const Timings& theirs, double limit) {
    double wall = median(ours.wall), peerWall = median(theirs.wall);
    double cpu = median(ours.cpu), peerCpu = median(theirs.cpu);
    std::printf("%-30s nelox %6.3f s (cpu %6.3f)  %-26s %6.3f s (cpu %6.3f)  ratio %.2f, cpu %.2f (target <= %.1f)%s\n",
                what, wall, cpu, peer, peerWall, peerCpu, wall / peerWall, cpu / peerCpu, limit,
                ours.failed || theirs.failed ? "  FAILED TO RUN" : "");
}

}  // namespace

int main(int argc, char** argv) {
    int directories = argc > 1 ? std::atoi(argv[1]) : 500;
    std::string nelox = std::filesystem::canonical("/proc/self/exe").parent_path() / "nelox";
    std::string dir = std::filesystem::temp_directory_path() / ("nelox-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string catalog = dir + "/BENCH.CAT", csv = dir + "/bench.csv", out = dir + "/out";
    std::string tree = dir + "/tree.json", copy = dir + "/copy.json";

    memoryBudget = int64_t(1) << 40;
    resetSettings();
    settings.defaultCatalog = catalog;
    newCatalog();
    long entries = buildCatalog(directories);
    if (!writeCatalogFile(catalog, catalogRoot).ok()) {
        std::fprintf(stderr, "bench: cannot write %s\n", catalog.c_str());
        return 1;
    }
    writeNcduExport(tree);
    std::printf("catalog of %ld entries, %.1f MB; ncdu export %.1f MB\n", entries,
                std::filesystem::file_size(catalog) / 1e6, std::filesystem::file_size(tree) / 1e6);

    // The CSV the grep runs on, written by the action it competes with.
    if (runInto({nelox, "--export", "csv", catalog}, csv).status != 0) {
        std::fprintf(stderr, "bench: --export csv failed\n");
        return 1;
    }
    std::printf("load average %s\n", machineLoad().c_str());
    // Rounds of every program one after another, so that a change of load
    // falls on all of them; medians of seven.
    Timings find, grep, exportCsv, exportJson, ncdu, duplicates;
    for (int round = 0; round < 7; ++round) {
        find.add(runInto({nelox, "--find", "IMG00*.JPG", "--size", "+1M", catalog}, out));
        grep.add(runInto({"grep", "-E", ",IMG00[^,]*\\.JPG,[0-9]{7,},", csv}, out));
        exportCsv.add(runInto({nelox, "--export", "csv", catalog}, out));
        exportJson.add(runInto({nelox, "--export", "json", catalog}, out));
        ncdu.add(runInto({"ncdu", "-f", tree, "-o", copy}, out, copy));
        duplicates.add(runInto({nelox, "--duplicates", catalog}, out));
    }
    compare("--find IMG00*.JPG --size +1M", find, "grep -E on the CSV", grep, 1.5);
    compare("--export csv", exportCsv, "ncdu -f TREE.json -o COPY", ncdu, 1.0);
    compare("--export json", exportJson, "ncdu -f TREE.json -o COPY", ncdu, 1.2);
    std::printf("%-30s nelox %6.3f s (cpu %6.3f)  (target < 1 s)\n", "--duplicates", median(duplicates.wall),
                median(duplicates.cpu));
    std::printf("load average %s\n", machineLoad().c_str());
    if (!std::getenv("BENCH_KEEP"))
        std::filesystem::remove_all(dir);
    else
        std::printf("kept %s\n", dir.c_str());
    return 0;
}
