// Checksums of files of the running system named on the command line:
// each file as it is, each directory with every regular file below it (the
// links inside it not followed), hashed in parallel with one buffer per
// thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/content_hash.h"

struct LocalFile {
    std::string path;  // as named, or the directory's path and the names below it
    uint64_t size = 0;
    HashOutcome outcome;  // no checksum: outcome.failure says why
};

// The files in the order named, a directory's files by name, depth first.
// A path that cannot be read at all is a LocalFile with the reason.
std::vector<LocalFile> hashLocalPaths(const std::vector<std::string>& paths, HashMode mode, int threads);
