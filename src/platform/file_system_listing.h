// The worker side of reading file system images: The Sleuth Kit parses the
// image (ext2/3/4, NTFS, exFAT, HFS+, UFS and what else it knows) or its
// partition table, and what it finds goes to the program as the messages
// of file_system_frames.h. Only allocated entries are listed; deleted and
// orphan files, the file systems' own records (NTFS's $MFT and the like)
// and alternate data streams are not. A directory met a second time (a
// loop in a damaged tree) is listed but not entered again.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/archive_stream.h"

// Lists the file system, or with ArchiveFormats::partitions the partition
// table, of the length bytes that read gives, as frames handed to send; an
// end frame comes last (damaged when the image held nothing that could be
// read, or when send returned false). An exception from read (the error
// box's Abort) is thrown again once The Sleuth Kit has returned.
void listFileSystemFrames(const ArchiveBytes& read, uint64_t length, ArchiveFormats formats,
                          const std::function<bool(const std::string&)>& send);
