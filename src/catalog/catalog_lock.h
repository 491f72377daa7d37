// Advisory locks (flock) on catalog files, so that a script's --read and an
// interactive Nelox on the same catalog never lose each other's changes: the
// interactive program holds a shared lock on the catalog file it loaded or
// saved, and --read holds an exclusive one while it reads, adds and saves.
// A save replaces the file by a new one, so every lock is taken on the file
// the name stands for at that moment, checked again after locking.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

struct CatalogLock {
    int fd = -1;
    std::string path;      // the name it was taken under
    std::string fullPath;  // that name made absolute, links resolved
    // The file locked and its content stamp when the lock was taken.
    dev_t device = 0;
    ino_t inode = 0;
    int64_t size = 0, modifiedNs = 0;
    bool created = false;  // the writer made the file (empty) to lock it
};

enum class LockResult {
    locked,  // the lock is held
    absent,  // no such file (nothing to lock)
    held,    // another process holds a lock that excludes this one
    failed,  // the file cannot be opened (errno kept)
};

// The exclusive lock of a writer, waiting up to waitSeconds for a holder to
// let go. A missing file is created empty and locked, so that two writers
// of a new catalog take turns as on an existing one.
LockResult lockCatalogForWriting(const std::string& path, int waitSeconds, CatalogLock* lock);
// Removes the file the writer created, when it is still that empty file
// (the writer gave up before saving anything).
void discardCreatedCatalog(CatalogLock* lock);
void releaseCatalogLock(CatalogLock* lock);
// A shared lock of path into lock (released first); othersHold tells whether
// another process holds a shared lock on it too.
LockResult lockCatalogShared(const std::string& path, CatalogLock* lock, bool* othersHold = nullptr);

// The interactive program's lock on the catalog it has loaded or saved.
// Changed only by the functions below.
extern CatalogLock heldCatalog;
// Takes a shared lock on path in place of the one held; held when a writer
// has the file. othersHold: another interactive Nelox has it loaded.
LockResult holdCatalog(const std::string& path, bool* othersHold = nullptr);
// Makes lock the held one (the old one released); lock is emptied.
void adoptHeldCatalog(CatalogLock* lock);
void releaseHeldCatalog();
// Start-up and tests: no lock held.
void resetCatalogLock();
// True when path names the catalog this program loaded or saved (by any
// spelling, link or hard link) and the file there is no longer what it
// loaded or saved: another program replaced it, wrote into it, or created
// it after it was found missing. False for another file, and when the file
// is gone.
bool catalogReplaced(const std::string& path);
// True while another process writes the catalog at path (holds it exclusively).
bool catalogBeingWritten(const std::string& path);
