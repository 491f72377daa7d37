// The media details of catalog entries: what a reading with media details
// found, for the filters and the exports. Kept by the details store
// (entry_details.h) as rows of its media table ("mime", "taken", "artist",
// ..., and "refused" with the reason when the file could not be read).
#pragma once
#include <optional>

#include "catalog/catalog_tree.h"
#include "platform/media_details.h"

void noteMediaDetails(const CatalogNode* entry, const MediaDetails& details);
std::optional<MediaDetails> mediaDetailsOf(const CatalogNode* entry);
// Whether any entry has media details (the filters and exports look only then).
bool haveMediaDetails();
