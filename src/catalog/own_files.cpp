#include "catalog/own_files.h"

#include <sys/stat.h>
#include <filesystem>

#include "base/settings.h"
#include "base/text.h"
#include "catalog/catalog_tree.h"
#include "catalog/defaults_file.h"

namespace {

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // Not there yet: the same name, however it is spelt.
    std::error_code ea, eb;
    auto fa = std::filesystem::weakly_canonical(a, ea), fb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && fa == fb;
}

}  // namespace

bool hasRescueName(const std::string& path) {
    return path.size() >= 4 && upperCase(path.substr(path.size() - 4)) == ".SAV";
}

OwnFile ownFileAt(const std::string& path) {
    if (path.empty()) return OwnFile::none;
    if (!catalogFileName.empty() && sameFile(path, catalogFileName)) return OwnFile::catalog;
    const std::string& defaults = settings.defaultsFile;
    if (!defaults.empty() && (sameFile(path, defaults) || sameFile(path, defaultsWritePath(defaults))))
        return OwnFile::settings;
    struct stat st;
    if (hasRescueName(path) && ::stat(path.c_str(), &st) == 0) return OwnFile::rescueCopy;
    return OwnFile::none;
}

std::string ownFileRefusal(const std::string& path, OwnFile kind) {
    const char* what = kind == OwnFile::catalog    ? "THE CATALOG"
                       : kind == OwnFile::settings ? "THE SETTINGS"
                                                   : "A RESCUE COPY";
    return path + " NOT WRITTEN: IT HOLDS " + what;
}
