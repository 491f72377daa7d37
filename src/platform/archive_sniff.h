// The cheap check made in the program before any parser sees a file: the
// first bytes (and for a zip, the last) decide whether it can be an archive
// or a disc image at all. It errs towards yes; libarchive decides the rest.
#pragma once
#include <cstdint>

#include "platform/archive_stream.h"

enum class Sniffed { maybeArchive, notArchive, nothingToList, deviceFailed };

// notArchive when no format libarchive is asked to read can start so;
// nothingToList for a file that begins with a zero block and is no disc
// image or zip (preallocated, sparse): libarchive takes it for an empty tar.
// fd, when given, is the open file read gives the bytes of: a file of holes
// alone is answered without reading.
Sniffed sniffArchive(const ArchiveBytes& read, uint64_t length, ArchiveFormats formats, int fd = -1);
