// The start of every target that reads volumes: built-in settings, the walk
// on the calling thread only (so a finding replays the same way), a small
// budget so that large inputs meet the reserve, and an empty catalog.
#pragma once
#include <cstdint>

#include "base/memory.h"
#include "base/settings.h"
#include "catalog/catalog_tree.h"
#include "platform/archive_pool.h"
#include "scan/directory_walk.h"

inline void prepareVolumeReading(int64_t budget) {
    resetSettings();
    walkThreads = 0;
    memoryBudget = budget;
    newCatalog();
    // The parsers run in the fuzzer's own process, so that their faults reach it.
    archiveReadMode = ArchiveReadMode::inProcess;
}
