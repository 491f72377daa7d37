// Directory listings read ahead of the walk on helper threads. The walk
// itself stays on the main thread and in its own order: it takes the
// listing of each subdirectory when it reaches it and builds the nodes
// from it, so the catalog (and where memory runs out) is the same as when
// the walk lists everything itself. The helpers only open and list
// directories of the running system; they never touch the catalog, the
// memory budget, the screen or the critical-error box. A directory a helper
// cannot list is handed back, and the walk lists it through the file layer,
// where a device error reaches the box on the main thread.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/volume_reader.h"

struct AheadJob;

// The subdirectories of one directory sent ahead: one slot per entry of its
// listing (empty where the entry is no directory to walk). Dropping it
// cancels what was not taken and closes what was opened for it.
struct AheadBranch {
    std::vector<uint32_t> key;  // the directory's place in the walk's order
    std::vector<std::unique_ptr<AheadJob>> jobs;

    AheadBranch();
    AheadBranch(AheadBranch&& other) noexcept;
    AheadBranch& operator=(AheadBranch&& other) noexcept;
    ~AheadBranch();
    void drop();
};

// What the walk gets for a subdirectory.
struct AheadListing {
    bool listed = false;  // directory and entries are filled: the walk uses them
    VolumeDirectory directory;
    std::vector<VolumeEntry> entries;
    AheadBranch branch;  // its subdirectories, already sent ahead when listed
};

// Starts helpers for the walk of volume (a directory of the running
// system); threads of 0 starts none. Helpers start with the first
// directory sent ahead.
void startReadAhead(const Volume& volume, int threads);
// Stops and joins the helpers; harmless when none run.
void stopReadAhead();
bool readAheadRunning();

// Sends the subdirectories among entries (the listing of the open directory
// fd) ahead; key is the directory's place in the walk's order.
AheadBranch sendAhead(int fd, const std::vector<VolumeEntry>& entries, std::vector<uint32_t> key);
// Takes what the helpers made of entry index of branch: listed, or not (not
// sent, handed back, or not begun: then the walk opens and lists it itself
// and sends its subdirectories ahead under result.branch.key).
AheadListing takeAhead(AheadBranch& branch, size_t index);

// Hands a listing the walk is done with to the helpers to free, so that the
// walk spends no time giving its names back; freed at once when none runs.
void discardListing(std::vector<VolumeEntry>&& entries);

// How the directories of the last walk were read (for the benchmark and tests).
struct ReadAheadCounts {
    long listedAhead = 0;        // by a helper, taken by the walk
    long handedBack = 0;         // a helper failed: the walk read them again
    long notBegun = 0;           // the walk reached them first
    long archivesProbed = 0;     // files the walk need not open: a helper found nothing to list, or read them
    long archivesReadAhead = 0;  // of those, archives a helper read the members of
};
ReadAheadCounts readAheadCounts();

// Test hook: helpers hand back every directory of this name as if listing
// it had met a device error; empty for none.
void handBackReadAheadOf(const std::string& rawName);
