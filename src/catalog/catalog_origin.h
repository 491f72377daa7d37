// The file whose content the catalog in memory is: the one it was loaded
// from or last saved to. A save over any other existing file asks first, so
// that an empty or unrelated catalog never replaces one unseen.
#pragma once
#include <string>

// After a load or a save of path; forgotten when the catalog is discarded.
void noteCatalogOrigin(const std::string& path);
void forgetCatalogOrigin();
void resetCatalogOrigin();
// True when path names an existing file, not a directory, that is not the
// catalog's origin.
bool replacesUnknownFile(const std::string& path);
