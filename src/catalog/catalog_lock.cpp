#include "catalog/catalog_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

CatalogLock heldCatalog;

namespace {

bool sameFile(int fd, const std::string& path) {
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// One attempt: open what path names now and lock it without waiting. A file
// replaced between the open and the lock is tried again.
LockResult tryLock(const std::string& path, int operation, CatalogLock* lock) {
    for (;;) {
        // Non-blocking open, so that a FIFO under the name cannot hang us.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return errno == ENOENT ? LockResult::absent : LockResult::failed;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            errno = EINVAL;
            return LockResult::failed;
        }
        if (::flock(fd, operation | LOCK_NB) != 0) {
            int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK) return LockResult::held;
            errno = err;
            return LockResult::failed;
        }
        if (sameFile(fd, path)) {
            lock->fd = fd;
            lock->path = path;
            return LockResult::locked;
        }
        ::close(fd);
    }
}

}  // namespace

LockResult lockCatalogForWriting(const std::string& path, int waitSeconds, CatalogLock* lock) {
    releaseCatalogLock(lock);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    for (;;) {
        LockResult result = tryLock(path, LOCK_EX, lock);
        if (result != LockResult::held || std::chrono::steady_clock::now() >= deadline) return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void releaseCatalogLock(CatalogLock* lock) {
    if (lock->fd >= 0) ::close(lock->fd);
    lock->fd = -1;
    lock->path.clear();
}

LockResult holdCatalog(const std::string& path) {
    CatalogLock fresh;
    LockResult result = tryLock(path, LOCK_SH, &fresh);
    // The old lock goes only once the new one is in hand (a save of the same
    // file keeps it held throughout).
    if (result == LockResult::locked || result == LockResult::absent) {
        releaseHeldCatalog();
        heldCatalog = fresh;
        heldCatalog.path = path;
    }
    return result;
}

void releaseHeldCatalog() { releaseCatalogLock(&heldCatalog); }

bool catalogReplaced(const std::string& path) {
    struct stat now;
    if (heldCatalog.path.empty() || heldCatalog.path != path || ::stat(path.c_str(), &now) != 0) return false;
    return heldCatalog.fd < 0 || !sameFile(heldCatalog.fd, path);
}

bool catalogBeingWritten(const std::string& path) {
    CatalogLock probe;
    LockResult result = tryLock(path, LOCK_SH, &probe);
    releaseCatalogLock(&probe);
    return result == LockResult::held;
}
