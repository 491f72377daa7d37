#include "platform/local_hashing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace {

void failed(std::vector<LocalFile>& files, const std::string& path, const char* what) {
    LocalFile& file = files.emplace_back();
    file.path = path;
    file.outcome.failure = std::string(what) + ": " + strerror(errno);
}

// Appends the regular files below the open directory fd (which it closes).
void listTree(int fd, const std::string& path, std::vector<LocalFile>& files) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        failed(files, path, "cannot list");
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string child = path + (path.ends_with('/') ? "" : "/") + name;
        struct stat st;
        if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            failed(files, child, "cannot read");
        } else if (S_ISDIR(st.st_mode)) {
            int sub = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                failed(files, child, "cannot list");
            else
                listTree(sub, child, files);
        } else if (S_ISREG(st.st_mode)) {
            files.push_back({child, uint64_t(st.st_size), {}});
        }
    }
    closedir(dir);
}

void listNamed(const std::string& path, std::vector<LocalFile>& files) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return failed(files, path, "cannot read");
    if (S_ISDIR(st.st_mode)) {
        int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return failed(files, path, "cannot list");
        return listTree(fd, path, files);
    }
    LocalFile& file = files.emplace_back();
    file.path = path;
    file.size = uint64_t(st.st_size);
    if (!S_ISREG(st.st_mode)) file.outcome.failure = "not a regular file";
}

void hashOne(ContentHasher& hasher, HashMode mode, LocalFile& file) {
    int fd = openForHashing(AT_FDCWD, file.path.c_str());
    if (fd < 0) {
        file.outcome.failure = std::string("cannot open: ") + strerror(errno);
        return;
    }
    file.outcome = hasher.hashDescriptor(mode, fd);
    close(fd);
}

}  // namespace

std::vector<LocalFile> hashLocalPaths(const std::vector<std::string>& paths, HashMode mode, int threads) {
    std::vector<LocalFile> files;
    for (const std::string& path : paths) listNamed(path, files);
    std::atomic<size_t> next{0};
    auto work = [&] {
        ContentHasher hasher;
        for (size_t i; (i = next++) < files.size();)
            if (files[i].outcome.failure.empty()) hashOne(hasher, mode, files[i]);
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
    return files;
}
