#include "catalog/rescue_copy.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <vector>

#include "catalog/catalog_file.h"
#include "catalog/catalog_tree.h"
#include "catalog/entry_details.h"

namespace {

// Numbered copies beyond this are not looked for.
constexpr int mostCopies = 999;

// The catalog's name in each place to try, in order, without repeats: beside
// the catalog file, in the current directory, in the home directory.
std::vector<std::string> rescuePlaces(const std::string& name) {
    size_t slash = name.rfind('/');
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    std::vector<std::string> places{name};
    auto add = [&](const std::string& place) {
        for (const std::string& known : places)
            if (known == place) return;
        places.push_back(place);
    };
    if (slash != std::string::npos) add(base);
    const char* home = std::getenv("HOME");
    if (home && *home) add(std::string(home) + "/" + base);
    return places;
}

// The n-th rescue copy of a place: NAME.SAV, then NAME.2.SAV, NAME.3.SAV ...
std::string copyName(const std::string& place, int n) {
    return n == 1 ? place + ".SAV" : place + "." + std::to_string(n) + ".SAV";
}

bool exists(const std::string& path, struct stat* st) { return ::lstat(path.c_str(), st) == 0; }

// The first name of a place that no file has yet: a copy is never replaced.
std::string freshCopyName(const std::string& place) {
    struct stat st;
    for (int n = 1; n <= mostCopies; ++n)
        if (!exists(copyName(place, n), &st)) return copyName(place, n);
    return "";
}

// A relative path as the user can find it after the end.
std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return path;
    std::string full = std::string(cwd) + "/" + path;
    std::free(cwd);
    return full;
}

bool newer(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec > b.st_mtim.tv_sec
                                                : a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

}  // namespace

RescueCopy writeRescueCopy() {
    RescueCopy copy;
    if (!catalogChanged || !catalogRoot) return copy;
    copy.needed = true;
    for (const std::string& place : rescuePlaces(catalogFileName)) {
        std::string name = freshCopyName(place);
        if (!name.empty() && writeCatalogCopy(name, catalogRoot).ok()) {
            // The catalog copy is what matters; its details go with it when they can.
            saveDetailsCopy(name, catalogRoot);
            copy.written = name;
            copy.path = absolutePath(name);
            break;
        }
    }
    return copy;
}

std::string newerRescueCopy(const std::string& catalogName) {
    struct stat catalog, st, best{};
    bool catalogThere = ::stat(catalogName.c_str(), &catalog) == 0;
    std::string found;
    for (const std::string& place : rescuePlaces(catalogName))
        for (int n = 1; n <= mostCopies && exists(copyName(place, n), &st); ++n)
            if ((!catalogThere || newer(st, catalog)) && (found.empty() || newer(st, best))) {
                found = copyName(place, n);
                best = st;
            }
    return found;
}
