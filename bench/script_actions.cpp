// The actions for scripts on a catalog of 1,000,000 entries (20 volumes of
// 500 directories of 100 files, a tenth of the files copies of files on the
// other volumes), side by side with their peers in one run:
//   --find with a pattern and a size filter vs grep on the CSV export
//   (target at most 1.5x), --export csv and --export json vs ncdu reading
//   its own export of the same tree and writing it again (targets 1.0x and
//   1.2x), and --duplicates alone. Load included: each is a run of the nelox
//   binary beside this one. Prints the best of three runs, and the load
//   averages before and after.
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
// sees its output is /dev/null.
ProgramRun runInto(std::vector<std::string> args, const std::string& output) {
    return runProgram(std::move(args), false, output);
}

// Best wall time of three runs; -1 when a run fails.
double best(const std::vector<std::string>& args, const std::string& output, int okStatus = 0) {
    double fastest = -1;
    for (int i = 0; i < 3; ++i) {
        ProgramRun run = runInto(args, output);
        if (run.status != okStatus) return -1;
        if (fastest < 0 || run.seconds < fastest) fastest = run.seconds;
    }
    return fastest;
}

void compare(const char* what, double ours, const char* peer, double theirs, double limit) {
    double ratio = ours / theirs;
    std::printf("%-32s nelox %6.3f s   %-28s %6.3f s   ratio %.2f (target <= %.1f)%s\n", what, ours, peer, theirs,
                ratio, limit, ours < 0 || theirs < 0 ? "  FAILED TO RUN" : "");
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
    double find = best({nelox, "--find", "IMG00*.JPG", "--size", "+1M", catalog}, out);
    double grep = best({"grep", "-E", ",IMG00[^,]*\\.JPG,[0-9]{7,},", csv}, out);
    compare("--find IMG00*.JPG --size +1M", find, "grep -E on the CSV", grep, 1.5);
    double exportCsv = best({nelox, "--export", "csv", catalog}, out);
    double exportJson = best({nelox, "--export", "json", catalog}, out);
    double ncdu = best({"ncdu", "-f", tree, "-o", copy}, out);
    compare("--export csv", exportCsv, "ncdu -f TREE.json -o COPY", ncdu, 1.0);
    compare("--export json", exportJson, "ncdu -f TREE.json -o COPY", ncdu, 1.2);
    double duplicates = best({nelox, "--duplicates", catalog}, out);
    std::printf("%-32s nelox %6.3f s   (target < 1 s)\n", "--duplicates", duplicates);
    std::printf("load average %s\n", machineLoad().c_str());
    if (!std::getenv("BENCH_KEEP"))
        std::filesystem::remove_all(dir);
    else
        std::printf("kept %s\n", dir.c_str());
    return 0;
}
