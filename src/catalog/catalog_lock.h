// Advisory locks (flock) on catalog files, so that a script's --read and an
// interactive Nelox on the same catalog never lose each other's changes: the
// interactive program holds a shared lock on the catalog file it loaded or
// saved, and --read holds an exclusive one while it reads, adds and saves.
// A save replaces the file by a new one, so every lock is taken on the file
// the name stands for at that moment, checked again after locking.
#pragma once
#include <string>

struct CatalogLock {
    int fd = -1;
    std::string path;  // the name it was taken under
};

enum class LockResult {
    locked,  // the lock is held
    absent,  // no such file (nothing to lock)
    held,    // another process holds a lock that excludes this one
    failed,  // the file cannot be opened (errno kept)
};

// The exclusive lock of a writer, waiting up to waitSeconds for a holder to
// let go.
LockResult lockCatalogForWriting(const std::string& path, int waitSeconds, CatalogLock* lock);
void releaseCatalogLock(CatalogLock* lock);

// The interactive program's lock on the catalog it has loaded or saved.
extern CatalogLock heldCatalog;
// Takes a shared lock on path in place of the one held; held when a writer
// has the file.
LockResult holdCatalog(const std::string& path);
void releaseHeldCatalog();
// Start-up and tests: no lock held.
inline void resetCatalogLock() { releaseHeldCatalog(); }
// True when path names another file than the one this program loaded or
// saved under that name (another program saved over it, or created it
// after it was found missing). False for a name it never held, and when
// the file is gone.
bool catalogReplaced(const std::string& path);
// True while another process writes the catalog at path (holds it exclusively).
bool catalogBeingWritten(const std::string& path);
