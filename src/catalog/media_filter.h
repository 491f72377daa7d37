// The filters on media details: the type (a kind or a MIME pattern), the
// date a photo was taken, and a text in any detail or a pattern for one.
// An entry without media details passes none of them.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_tree.h"

struct MediaQuery {
    // "image", "audio", "video", "document", or a MIME pattern ("image/*",
    // "application/pdf"); upper-cased by the parser, as the patterns are.
    std::string type;
    // Taken on or after / before these ISO texts ("2019-07-01",
    // "2019-07-01T12:00"); empty for no limit.
    std::string takenAfter;
    std::string takenBefore;
    std::string text;     // upper-cased: found in any detail's value, case ignored
    std::string key;      // one detail ...
    std::string pattern;  // ... whose value matches this upper-cased wildcard pattern
    bool active() const {
        return !type.empty() || !takenAfter.empty() || !takenBefore.empty() || !text.empty() || !key.empty();
    }
};

// The value of --type; false when it is neither a kind nor a MIME pattern.
bool parseMediaType(std::string_view text, std::string* type);
// A date (YYYY-MM-DD) with an optional time (THH:MM or THH:MM:SS); false
// when it is none.
bool parseTakenDate(std::string_view text, std::string* taken);
// The value of --meta: KEY=PATTERN for a detail this program knows (or
// "mime"), else a text looked for in every detail.
void parseMetaFilter(std::string_view text, MediaQuery* query);

// The entries that pass a media query, found in one pass over the details
// (this session's and the store's) instead of one look-up per entry: a bit
// per node index. It holds for the catalog as it was when made.
class MediaPasses {
public:
    explicit MediaPasses(const MediaQuery& query);
    bool passes(const CatalogNode* entry) const;

private:
    std::vector<bool> byIndex_;
};
