#include "catalog/media_filter.h"

#include "base/text.h"
#include "base/wildcard.h"
#include "catalog/entry_details.h"
#include "catalog/media_index.h"
#include "catalog/node_arena.h"

namespace {

constexpr std::string_view kinds[] = {"IMAGE", "AUDIO", "VIDEO", "DOCUMENT"};
bool digits(std::string_view text, size_t at, size_t count) {
    if (text.size() < at + count) return false;
    for (size_t i = at; i < at + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

bool isKind(std::string_view upper) {
    for (std::string_view k : kinds)
        if (upper == k) return true;
    return false;
}

bool typeMatches(const std::string& type, const MediaDetails& d) {
    if (isKind(type)) return upperCase(mediaKindName(d.kind)) == type;
    return !d.mime.empty() && matchesPattern(type, upperCase(d.mime));
}

bool anyDetailHolds(const std::string& text, const MediaDetails& d) {
    if (upperCase(d.mime).find(text) != std::string::npos) return true;
    for (const auto& [key, value] : d.fields)
        if (upperCase(value).find(text) != std::string::npos) return true;
    return false;
}

bool detailsMatch(const MediaQuery& query, const MediaDetails& details) {
    const MediaDetails* d = &details;
    if (!query.type.empty() && !typeMatches(query.type, *d)) return false;
    if (!query.takenAfter.empty() || !query.takenBefore.empty()) {
        const std::string* taken = d->field(media_key::taken);
        if (!taken) return false;
        // ISO texts compare as their dates do; a bare date stands for its whole day.
        if (!query.takenAfter.empty() && *taken < query.takenAfter) return false;
        if (!query.takenBefore.empty() && taken->compare(0, query.takenBefore.size(), query.takenBefore) >= 0)
            return false;
    }
    if (!query.text.empty() && !anyDetailHolds(query.text, *d)) return false;
    if (!query.key.empty()) {
        const std::string* value = query.key == "mime" ? &d->mime : d->field(query.key);
        if (!value || value->empty() || !matchesPattern(query.pattern, upperCase(*value))) return false;
    }
    return true;
}

// What the store can check of the query before its rows are read: the
// date taken (ISO texts compare as their dates), else a kind's MIME prefix.
FieldNarrowing narrowingOf(const MediaQuery& query) {
    if (!query.takenAfter.empty() || !query.takenBefore.empty())
        return {media_key::taken, query.takenAfter, query.takenBefore};
    for (const char* kind : {"image", "audio", "video"})
        if (query.type == upperCase(kind)) return {"mime", std::string(kind) + "/", std::string(kind) + "0"};
    return {};
}

}  // namespace

bool parseMediaType(std::string_view text, std::string* type) {
    std::string upper = upperCase(text);
    bool mime = upper.find('/') != std::string::npos && upper.find_first_of(" \t") == std::string::npos;
    if (!isKind(upper) && !mime) return false;
    *type = upper;
    return true;
}

bool parseTakenDate(std::string_view text, std::string* taken) {
    bool date = text.size() >= 10 && digits(text, 0, 4) && text[4] == '-' && digits(text, 5, 2) && text[7] == '-' &&
                digits(text, 8, 2);
    bool time =
        text.size() == 10 ||
        (text.size() >= 16 && text[10] == 'T' && digits(text, 11, 2) && text[13] == ':' && digits(text, 14, 2) &&
         (text.size() == 16 || (text.size() == 19 && text[16] == ':' && digits(text, 17, 2))));
    if (!date || !time) return false;
    int month = (text[5] - '0') * 10 + (text[6] - '0'), day = (text[8] - '0') * 10 + (text[9] - '0');
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    *taken = std::string(text);
    return true;
}

void parseMetaFilter(std::string_view text, MediaQuery* query) {
    size_t equals = text.find('=');
    if (equals != std::string_view::npos) {
        std::string key(text.substr(0, equals));
        for (const char* k : media_key::all)
            if (key == k) {
                query->key = key;
                query->pattern = upperCase(text.substr(equals + 1));
                return;
            }
    }
    query->text = upperCase(text);
}

MediaPasses::MediaPasses(const MediaQuery& query) {
    MediaDetails d;
    forEachDetailFields(
        DetailTable::media,
        [&](const CatalogNode* entry, const std::vector<DetailField>& rows) {
            d.mime.clear();
            d.fields.clear();
            for (const DetailField& row : rows)
                if (row.field == "mime")
                    d.mime = row.value;
                else if (row.field != "refused")
                    d.fields.emplace_back(row.field, row.value);
            d.kind = mediaKindOf(d.mime);
            if (!detailsMatch(query, d)) return;
            NodeIndex index = indexOf(entry);
            if (index >= byIndex_.size()) byIndex_.resize(std::max<size_t>(index + 1, byIndex_.size() * 2));
            byIndex_[index] = true;
        },
        narrowingOf(query));
}

bool MediaPasses::passes(const CatalogNode* entry) const {
    NodeIndex index = indexOf(entry);
    return index < byIndex_.size() && byIndex_[index];
}
