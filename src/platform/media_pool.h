// The media details of many files, read in parallel by sandboxed workers
// (the archive workers, asked with a request of their own). Each file has a
// time limit; a file over it, or one that ends its worker, gets the reason
// as its refusal and the next file a new worker.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/media_details.h"

struct MediaFile {
    std::string path;  // opened read-only here; never followed through a final symbolic link
    std::string name;  // the name the catalog knows it by
    // Instead of a path: length bytes of an open file from offset on (a file
    // inside an image, or a copy of one); the caller keeps fd open.
    int fd = -1;
    uint64_t offset = 0, length = 0;
};

// How long one file may take, and how many workers read at once.
extern std::chrono::milliseconds mediaFileLimit;
extern int mediaWorkers;

// The details of files, in their order. progress is called on the calling
// thread with the number done so far, at least every tenth of a second;
// false stops the reading (the files not read then have no MIME type and
// the refusal "stopped").
std::vector<MediaDetails> readMediaDetails(const std::vector<MediaFile>& files,
                                           const std::function<bool(size_t done)>& progress = {});
// The limit and the number of workers back to their start values.
void resetMediaPool();
