#include "catalog/media_index.h"

#include "catalog/entry_details.h"

// The details go to the details store as rows: "mime", each detail, and
// "refused" with the reason.
void noteMediaDetails(const CatalogNode* entry, const MediaDetails& details) {
    std::vector<DetailField> rows;
    if (!details.mime.empty()) rows.push_back({"mime", details.mime});
    for (const auto& [key, value] : details.fields) rows.push_back({key, value});
    if (!details.refusal.empty()) rows.push_back({"refused", details.refusal});
    noteDetailFields(entry, DetailTable::media, std::move(rows));
}

std::optional<MediaDetails> mediaDetailsOf(const CatalogNode* entry) {
    std::vector<DetailField> rows = detailFields(entry, DetailTable::media);
    if (rows.empty()) return std::nullopt;
    MediaDetails details;
    for (DetailField& row : rows) {
        if (row.field == "mime")
            details.mime = std::move(row.value);
        else if (row.field == "refused")
            details.refusal = std::move(row.value);
        else
            details.fields.emplace_back(std::move(row.field), std::move(row.value));
    }
    details.kind = mediaKindOf(details.mime);
    return details;
}

bool haveMediaDetails() { return haveDetailFields(DetailTable::media); }
