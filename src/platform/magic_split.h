// libmagic's type database, split by what a file's first byte and size
// leave possible. libmagic tries its tests one after another and the first
// that matches gives the type; most begin by comparing fixed bytes at a
// fixed place, and a test whose first byte differs from the file's, or
// whose bytes lie past the file's end, cannot match. A database of the
// other tests, in the same order, gives the same type sooner (a small
// file is typed against a fifth of the tests). Where the database is not
// the compiled one this reads, every file is typed against the whole.
#pragma once
#include <cstddef>

// Opens the database with libmagic's flags and its byte limit (a worker
// does it before its sandbox closes); false when libmagic cannot load it.
bool openSplitMagic(int flags, size_t bytesMax);
// The MIME type libmagic gives size bytes at data, or nullptr. One caller
// at a time.
const char* splitMagicType(const unsigned char* data, size_t size);
// The type by the whole database, as `file` gives it (for comparisons).
const char* wholeMagicType(const unsigned char* data, size_t size);
// Closes every database.
void resetSplitMagic();
