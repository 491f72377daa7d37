#include "catalog/catalog_origin.h"

#include <sys/stat.h>

namespace {
struct Origin {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
};
Origin origin;
}  // namespace

void noteCatalogOrigin(const std::string& path) {
    struct stat st;
    origin = {};
    if (::stat(path.c_str(), &st) == 0) origin = {true, st.st_dev, st.st_ino};
}

void forgetCatalogOrigin() { origin = {}; }
void resetCatalogOrigin() { origin = {}; }

bool replacesUnknownFile(const std::string& path) {
    struct stat st;
    // A directory is not replaced at all: the save fails and says why.
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return !origin.known || st.st_dev != origin.device || st.st_ino != origin.inode;
}
