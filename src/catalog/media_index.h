// The media details of catalog entries, by node: what a reading with media
// details found, for the filters, the exports and the details box. Kept as
// rows of field and value, as the details store beside the catalog keeps
// them ("mime", "taken", "artist", ..., and "refused" with the reason when
// the file could not be read).
#pragma once
#include <optional>

#include "catalog/catalog_tree.h"
#include "platform/media_details.h"

void noteMediaDetails(const CatalogNode* entry, const MediaDetails& details);
std::optional<MediaDetails> mediaDetailsOf(const CatalogNode* entry);
// Whether any entry has media details (the filters and exports look only then).
bool haveMediaDetails();
// A node being freed takes its details with it.
void forgetMediaDetails(const CatalogNode* entry);
void resetMediaIndex();
