// File system images and unmounted block devices read as volumes without
// mounting them: a worker lists the file system through The Sleuth Kit
// once (file_system_listing.h), and the tree it sends is kept, with where
// each file's bytes lie, so that archives inside are read straight from
// the image. Partition tables are listed the same way. Reads go through the
// file layer's deviceCall, so a failing medium reaches the critical-error
// box.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/entry_facts.h"
#include "platform/file_system_frames.h"

struct FileSystemFile {
    std::string rawName;
    bool isDirectory = false;
    uint8_t attr = 0x20;
    uint64_t size = 0;
    EntryFacts facts;
    FileContent content = FileContent::none;
    std::vector<FileRun> runs;
    std::string inlineBytes;
    std::vector<uint32_t> children;  // directories: indexes into FileSystemImage::files
};

struct FileSystemImage {
    int fd = -1;
    std::string path;
    uint64_t base = 0;  // where the file system begins in the file (a partition)
    uint64_t length = 0;
    FileSystemInfo info;
    std::string damage;                // what went wrong while listing; empty when nothing did
    std::deque<FileSystemFile> files;  // files[0] is the root directory; a deque grows without moves
};

// The partitions of the table at the start of path, in table order; none
// when it has no table The Sleuth Kit knows. False (errno) when path cannot
// be opened.
bool listImagePartitions(const std::string& path, std::vector<PartitionInfo>& partitions);

// Opens the file system of length bytes at base in path (0 for the whole
// file) and reads its tree. False (closed, errno EMEDIUMTYPE) when no file
// system is found there; one damaged further on keeps what was read and
// says what happened in damage.
bool openFileSystemImage(FileSystemImage& image, const std::string& path, uint64_t base = 0, uint64_t length = 0);
void closeFileSystemImage(FileSystemImage& image);
// Up to count bytes of file at offset: the number read, 0 at its end, -1
// after a device error or for a file whose bytes cannot be found.
ssize_t readFileSystemFile(const FileSystemImage& image, const FileSystemFile& file, uint64_t offset, void* buffer,
                           size_t count);
