// Writing the volume label of a FAT image.
#pragma once
#include <string>
#include <string_view>

// Writes a label (up to 11 characters; more are cut) into the image: renames
// the root directory's volume-label entry, or creates one in a free root
// slot, and puts the same text into the boot sector's label field where it
// has one. An image that may not be written fails as a write-protected disk
// (EROFS through deviceCall). False when nothing could be written.
bool writeFatLabel(const std::string& path, std::string_view label);
