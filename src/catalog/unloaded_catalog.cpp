#include "catalog/unloaded_catalog.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace {

// The file itself, so that any spelling of its name (./x.cat, a link) is
// caught, and a file that has since been replaced by a new one is not.
struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};

std::vector<FileId> unloaded;

bool identify(const std::string& path, FileId* id) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    *id = {st.st_dev, st.st_ino};
    return true;
}

}  // namespace

void noteUnloadedCatalog(const std::string& path) {
    FileId id;
    if (identify(path, &id) && !isUnloadedCatalog(path)) unloaded.push_back(id);
}

bool isUnloadedCatalog(const std::string& path) {
    FileId id;
    return identify(path, &id) && std::find(unloaded.begin(), unloaded.end(), id) != unloaded.end();
}

void forgetUnloadedCatalog(const std::string& path) {
    FileId id;
    if (identify(path, &id)) std::erase(unloaded, id);
}

void resetUnloadedCatalogs() { unloaded.clear(); }
