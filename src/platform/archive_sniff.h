// The cheap check made in the program before any parser sees a file: the
// first bytes (and for a zip, the last) decide whether it can be an archive
// or a disc image at all. It errs towards yes; libarchive decides the rest.
#pragma once
#include <cstdint>

#include "platform/archive_stream.h"

// False when no format libarchive is asked to read can start so. A medium
// that fails counts as yes: the reading proper meets it again.
bool mayBeArchive(const ArchiveBytes& read, uint64_t length, ArchiveFormats formats);
