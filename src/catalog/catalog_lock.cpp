#include "catalog/catalog_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

CatalogLock heldCatalog;

namespace {

bool sameFile(int fd, const std::string& path) {
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

int64_t modifiedNs(const struct stat& st) { return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; }

// The name made absolute with its links resolved, so that `./cat.cat`,
// `cat.cat` and a link to it are one file.
std::string fullPathOf(const std::string& path) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? path : full.string();
}

// Records the file under the lock and its stamp.
void noteLockedFile(CatalogLock* lock, int fd, const std::string& path) {
    struct stat st {};
    ::fstat(fd, &st);
    lock->fd = fd;
    lock->path = path;
    lock->fullPath = fullPathOf(path);
    lock->device = st.st_dev;
    lock->inode = st.st_ino;
    lock->size = st.st_size;
    lock->modifiedNs = modifiedNs(st);
}

// Opens what path names now. Non-blocking, so that a FIFO under the name
// cannot hang us; only a regular file is a catalog.
int openCatalogFile(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | flags, 0666);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// One attempt: open what path names now and lock it without waiting. A file
// replaced between the open and the lock is tried again.
LockResult tryLock(const std::string& path, int operation, CatalogLock* lock) {
    for (;;) {
        int fd = openCatalogFile(path, 0);
        if (fd < 0) return errno == ENOENT ? LockResult::absent : LockResult::failed;
        if (::flock(fd, operation | LOCK_NB) != 0) {
            int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK) return LockResult::held;
            errno = err;
            return LockResult::failed;
        }
        if (sameFile(fd, path)) {
            noteLockedFile(lock, fd, path);
            return LockResult::locked;
        }
        ::close(fd);
    }
}

// A new, empty catalog file made under path and locked before anyone else
// can: absent when it cannot be made (the save then says why).
LockResult createLocked(const std::string& path, CatalogLock* lock) {
    int fd = openCatalogFile(path, O_CREAT | O_EXCL);
    if (fd < 0) return errno == EEXIST ? LockResult::held : LockResult::absent;
    // Another writer may open it first and lock it; then it is its turn.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !sameFile(fd, path)) {
        ::close(fd);
        return LockResult::held;
    }
    noteLockedFile(lock, fd, path);
    lock->created = true;
    return LockResult::locked;
}

}  // namespace

LockResult lockCatalogForWriting(const std::string& path, int waitSeconds, CatalogLock* lock) {
    releaseCatalogLock(lock);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    for (;;) {
        LockResult result = tryLock(path, LOCK_EX, lock);
        if (result == LockResult::absent) result = createLocked(path, lock);
        if (result != LockResult::held || std::chrono::steady_clock::now() >= deadline) return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void discardCreatedCatalog(CatalogLock* lock) {
    struct stat st;
    if (lock->created && lock->fd >= 0 && sameFile(lock->fd, lock->path) && ::fstat(lock->fd, &st) == 0 &&
        st.st_size == 0)
        ::unlink(lock->path.c_str());
    releaseCatalogLock(lock);
}

void releaseCatalogLock(CatalogLock* lock) {
    if (lock->fd >= 0) ::close(lock->fd);
    *lock = CatalogLock{};
}

LockResult lockCatalogShared(const std::string& path, CatalogLock* lock, bool* othersHold) {
    releaseCatalogLock(lock);
    if (othersHold) *othersHold = false;
    // Exclusive first: when that is had, nobody else holds the file; it is
    // then turned into the shared lock.
    LockResult result = tryLock(path, LOCK_EX, lock);
    if (result == LockResult::locked) {
        if (::flock(lock->fd, LOCK_SH | LOCK_NB) == 0) return result;
        releaseCatalogLock(lock);
        return LockResult::held;
    }
    if (result != LockResult::held) return result;
    result = tryLock(path, LOCK_SH, lock);
    if (result == LockResult::locked && othersHold) *othersHold = true;
    return result;
}

LockResult holdCatalog(const std::string& path, bool* othersHold) {
    CatalogLock fresh;
    LockResult result = lockCatalogShared(path, &fresh, othersHold);
    // The old lock goes only once the new one is in hand (a save of the same
    // file keeps it held throughout).
    if (result == LockResult::locked || result == LockResult::absent) {
        fresh.path = path;
        if (fresh.fullPath.empty()) fresh.fullPath = fullPathOf(path);
        adoptHeldCatalog(&fresh);
    }
    return result;
}

void adoptHeldCatalog(CatalogLock* lock) {
    releaseHeldCatalog();
    heldCatalog = *lock;
    *lock = CatalogLock{};
}

void releaseHeldCatalog() { releaseCatalogLock(&heldCatalog); }

void resetCatalogLock() {
    releaseHeldCatalog();
    heldCatalog = CatalogLock{};
}

bool catalogReplaced(const std::string& path) {
    struct stat now;
    if (heldCatalog.path.empty() || ::stat(path.c_str(), &now) != 0) return false;
    bool sameInode = heldCatalog.fd >= 0 && now.st_dev == heldCatalog.device && now.st_ino == heldCatalog.inode;
    if (!sameInode && fullPathOf(path) != heldCatalog.fullPath) return false;
    return !sameInode || now.st_size != heldCatalog.size || modifiedNs(now) != heldCatalog.modifiedNs;
}

bool catalogBeingWritten(const std::string& path) {
    CatalogLock probe;
    LockResult result = tryLock(path, LOCK_SH, &probe);
    releaseCatalogLock(&probe);
    return result == LockResult::held;
}
