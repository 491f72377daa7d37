// Writes a changed catalog to the catalog file's name with ".SAV" appended,
// beside it, when the program is ended from outside (Ctrl+C, SIGHUP,
// SIGTERM). The catalog file itself is not touched.
#pragma once

// Does nothing when the catalog is unchanged. Returns true when a copy was
// written or none was needed.
bool writeRescueCopy();
