// Which file names the disk reader opens as archives: the .ARC format by
// ".ARC" anywhere in the name, and the formats libarchive reads by their
// suffix. Names are compared upper-cased.
#pragma once
#include <string_view>

enum class ArchiveType { none, arc, library };

// A recognised suffix wins over ".ARC" elsewhere in the name (X.ARC.ZIP is a zip).
ArchiveType archiveTypeOf(std::string_view name);
