// Writes a changed catalog to the catalog file's name with ".SAV" appended
// (".2.SAV", ".3.SAV" ... when that exists: a copy is never replaced) when the program ends before the user could save
// it (Ctrl+C, a hang-up, SIGTERM, Abort, a fatal error). The catalog file itself is not touched.
#pragma once
#include <string>

struct RescueCopy {
    bool needed = false;  // the catalog had unsaved changes
    std::string path;     // where the copy went, absolute; empty when nowhere
    std::string written;  // the same as it was written (relative to the
                          // current directory when the catalog's name was)
};

// Tries beside the catalog file, then in the current directory, then in the
// home directory. Does nothing when the catalog is unchanged.
RescueCopy writeRescueCopy();
// The newest rescue copy of catalogName in those places that is newer than
// the catalog file (or whose catalog file is gone), as it is typed to load
// it; empty when there is none.
std::string newerRescueCopy(const std::string& catalogName);
