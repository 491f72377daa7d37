// Queries over the whole catalog: which entries match a set of filters, the
// groups of entries that look like copies of one another, and the orders
// hits are shown in. Below every screen: the command line and the screens
// use the same walk.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/catalog_tree.h"
#include "catalog/media_filter.h"

// What to look for. Every field left empty (or inactive) lets everything pass.
// The name patterns look at is an archive member's own name, the last part
// of the path it is stored with (as the masks take it); any other entry's
// whole name.
struct CatalogQuery {
    // The program's wildcard rule against the upper-cased name, as Find uses
    // it; callers upper-case the pattern (upperCaseInPlace).
    std::string namePattern;
    // A PCRE2 expression searched for in the name (case counts unless it
    // says (?i)); used instead of namePattern when not empty.
    std::string regex;
    // Entries with a size (files and archive members) larger / smaller than
    // this many bytes; subdirectory entries never pass an active size filter.
    bool hasLargerThan = false;
    double largerThan = 0;
    bool hasSmallerThan = false;
    double smallerThan = 0;
    // DOS packed dates as 32-bit values: on or after dateFrom, before
    // dateBefore (-1: no limit). Packed dates compare like the dates.
    int32_t dateFrom = -1;
    int32_t dateBefore = -1;
    // The same limits as local times (seconds since 1970 UTC), which entries
    // with a whole modification time in the details are held to instead;
    // set with the dates by parseTimeFilter.
    bool hasTimeFrom = false, hasTimeBefore = false;
    int64_t timeFrom = 0, timeBefore = 0;
    // Contained in the upper-cased comment, as the comment search does;
    // callers upper-case it. Entries without a comment never pass.
    std::string commentText;
    // The program's wildcard rule against the upper-cased volume name with
    // its colon ("WORK:"), so "WORK:" names that volume alone.
    std::string volumePattern;
    // Media details (type, date taken, any detail); see media_filter.h.
    MediaQuery media;
};

// A size filter: "+100M" more than, "-1K" less than; digits with an optional
// K, M, G or T suffix, multiples of 1024. False on anything else.
bool parseSizeFilter(std::string_view text, bool* larger, double* bytes);
// A date YYYY-MM-DD as a DOS packed date, clamped to the range the catalog
// can hold (before 1980: 0; after 2107: 65536). False when it is no date.
bool parseDateFilter(std::string_view text, int32_t* packed);
// A date YYYY-MM-DD, or a local time YYYY-MM-DDTHH:MM[:SS], as the packed
// date of its day (as parseDateFilter gives it) and as seconds since 1970
// UTC. False when it is neither.
bool parseTimeFilter(std::string_view text, int32_t* packed, int64_t* seconds);
// Day, month and year of a packed date; false when it holds no valid date.
bool unpackDate(int32_t packed, int* year, int* month, int* day);

// A query made ready to run: the regular expression compiled (JIT where the
// library has it), the patterns kept, the entries the media filter passes
// found (so a query is compiled again after the catalog changes).
struct CompiledQuery {
    CatalogQuery query;
    struct Regex;
    std::shared_ptr<Regex> regex;              // none without a regular expression
    std::shared_ptr<const MediaPasses> media;  // none without a media filter
};
// False, with a one-line reason in *error, when the expression is invalid.
bool compileQuery(const CatalogQuery& query, CompiledQuery* compiled, std::string* error);
// Empties the calling thread's scratch buffer for upper-cased names.
void resetCatalogQuery();
// Names the regular expression could not be decided on (too much
// backtracking) in the searches run so far; they counted as not matching.
int64_t undecidedNames(const CompiledQuery& compiled);
bool volumeMatches(const CompiledQuery& compiled, const CatalogNode* volume);
// The filters apart from the volume; member: the entry is an archive member.
bool entryMatches(const CompiledQuery& compiled, const CatalogNode* entry, bool member);

// One entry found: the node itself (which leads to its directory or archive
// node and its volume) and whether it is a member of an archive.
struct CatalogHit {
    CatalogNode* entry = nullptr;
    bool inArchive = false;
};
inline CatalogNode* hitHolder(const CatalogHit& hit) { return hit.entry->parent; }
inline CatalogNode* hitVolume(const CatalogHit& hit) { return hit.entry->parent->parent; }

// Where a hit lives, as views into the catalog's own texts.
struct HitPlace {
    std::string_view volume;     // the volume name without its final colon
    std::string_view directory;  // path inside the volume, "\" for its root
    std::string_view archive;    // the archive's file name; empty outside one
};
HitPlace placeOf(const CatalogHit& hit);

// The name a member has without the path it is stored with; for any other
// entry the whole name.
std::string_view ownName(const CatalogNode* entry, bool member);
inline std::string_view ownName(const CatalogHit& hit) { return ownName(hit.entry, hit.inArchive); }
inline bool holdsPath(const CatalogNode* entry) { return entry->name.find('\\') != std::string::npos; }

// Every entry of the catalog (files, subdirectory entries, archive members)
// that matches, in catalog order.
std::vector<CatalogHit> findEntries(const CompiledQuery& compiled);

// Marks which directory or archive nodes of one volume are archives: a node
// is one when the entry leading to it in its parent directory is a file.
struct ArchiveIndex {
    const CatalogNode* volume = nullptr;
    std::vector<const CatalogNode*> archives;  // sorted
};
void indexArchives(const CatalogNode* volume, ArchiveIndex* index);
bool isArchiveNode(const ArchiveIndex& index, const CatalogNode* holder);

// Tells archive members among entries of any volumes, indexing each volume
// the first time one of its entries is asked about.
struct MemberFinder {
    std::unordered_map<const CatalogNode*, ArchiveIndex> volumes;
};
bool isArchiveMember(MemberFinder& finder, const CatalogNode* entry);

// Calls visit(hit) for every matching entry in catalog order; visitVolume
// (volume node) before the entries of each volume that passes the volume
// filter. The writers stream the whole catalog through this.
template <class VisitVolume, class Visit>
void walkCatalog(const CompiledQuery& compiled, VisitVolume visitVolume, Visit visit) {
    if (!catalogRoot) return;
    ArchiveIndex archives;
    for (CatalogNode* volume = catalogRoot->firstChild; volume; volume = volume->next) {
        if (!volumeMatches(compiled, volume)) continue;
        visitVolume(volume);
        archives.volume = nullptr;
        for (CatalogNode* holder = volume->firstChild; holder; holder = holder->next) {
            // Whether the holder is an archive is found out only once an
            // entry needs it: a hit, or a name with a path.
            bool known = false, inArchive = false;
            auto holdsMembers = [&] {
                if (!known) {
                    if (archives.volume != volume) indexArchives(volume, &archives);
                    inArchive = isArchiveNode(archives, holder);
                    known = true;
                }
                return inArchive;
            };
            for (CatalogNode* entry = holder->firstChild; entry; entry = entry->next) {
                if (!entryMatches(compiled, entry, holdsPath(entry) && holdsMembers())) continue;
                visit(CatalogHit{entry, holdsMembers()});
            }
        }
    }
}

// Entries that share name (a member's own name) and size (and date when
// asked): the biggest total first (size times count), then by name.
// Subdirectory entries take no part.
struct DuplicateGroup {
    std::vector<CatalogHit> members;  // in catalog order
    double size = 0;
    double total = 0;
    std::string checksum;   // found by content: the checksum the members share
    bool probable = false;  // equal samples only, not proven identical
};
std::vector<DuplicateGroup> findDuplicates(const std::vector<CatalogHit>& hits, bool byDate);

// Orders hits: 'F' name, 'E' extension, 'D' date, 'S' size (each with the
// name breaking ties, as the browser sorts), 'P' path (location and name),
// 'V' volume then path; order 'A' ascending or 'D' descending. Stable.
void rankHits(std::vector<CatalogHit>& hits, char field, char order);

// Counts of one volume for the volume list.
struct VolumeSummary {
    const CatalogNode* volume = nullptr;
    int64_t files = 0;        // file entries outside archives
    int64_t directories = 0;  // subdirectory entries
    int64_t members = 0;      // archive members
    double bytes = 0;         // total size of the files
};
VolumeSummary summarizeVolume(const CatalogNode* volume);
