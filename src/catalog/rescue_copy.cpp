#include "catalog/rescue_copy.h"

#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "catalog/catalog_file.h"
#include "catalog/catalog_tree.h"

namespace {
// The places to try, in order, without repeats.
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

// A relative path as the user can find it after the end.
std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return path;
    std::string full = std::string(cwd) + "/" + path;
    std::free(cwd);
    return full;
}
}  // namespace

RescueCopy writeRescueCopy() {
    RescueCopy copy;
    if (!catalogChanged || !catalogRoot) return copy;
    copy.needed = true;
    for (const std::string& place : rescuePlaces(catalogFileName + ".SAV"))
        if (writeCatalogCopy(place).ok()) {
            copy.written = place;
            copy.path = absolutePath(place);
            break;
        }
    return copy;
}
