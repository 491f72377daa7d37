#include "platform/save_place.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::string_view tempMark = ".nelox-";
constexpr size_t randomPart = 6;  // mkostemp's XXXXXX
constexpr size_t longestName = 255;

constexpr int mostLinksFollowed = 40;  // as the kernel's own limit

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A symbolic link is kept: the save replaces its target, or creates it when
// the link dangles.
std::string resolveTarget(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < mostLinksFollowed; ++hops) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        char target[PATH_MAX];
        ssize_t n = ::readlink(current.c_str(), target, sizeof target);
        if (n <= 0 || size_t(n) == sizeof target) return current;
        std::string next(target, size_t(n));
        current = next[0] == '/' ? next : directoryOf(current) + "/" + next;
    }
    return current;
}

bool isRandomPart(std::string_view text) {
    if (text.size() != randomPart) return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// One of ours that no save holds: a regular file of this user, not locked.
void removeIfLeftOver(int dirFd, const char* name) {
    int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        (void)::unlinkat(dirFd, name, 0);
    ::close(fd);
}

}  // namespace

SavePlace findSavePlace(const std::string& path) {
    SavePlace place;
    place.finalPath = resolveTarget(path);
    size_t slash = place.finalPath.rfind('/');
    place.directory = directoryOf(place.finalPath);
    std::string base = slash == std::string::npos ? place.finalPath : place.finalPath.substr(slash + 1);
    size_t room = longestName - 1 - tempMark.size() - randomPart;
    if (base.size() > room) base.resize(room);
    place.tempPrefix = "." + base + std::string(tempMark);
    return place;
}

std::string tempTemplate(const SavePlace& place) {
    return place.directory + "/" + place.tempPrefix + std::string(randomPart, 'X');
}

void removeLeftoverTemporaries(const SavePlace& place) {
    DIR* dir = ::opendir(place.directory.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() == place.tempPrefix.size() + randomPart && name.starts_with(place.tempPrefix) &&
            isRandomPart(name.substr(place.tempPrefix.size())))
            removeIfLeftOver(::dirfd(dir), entry->d_name);
    }
    ::closedir(dir);
}

void holdTemporary(int fd) { (void)::flock(fd, LOCK_EX | LOCK_NB); }
