#include "catalog/catalog_query.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/number_conversion.h"
#include "base/parallel.h"
#include "base/radix_sort.h"
#include "base/text.h"
#include "base/text_matching.h"
#include "base/wildcard.h"
#include "catalog/entry_details.h"
#include "catalog/entry_order.h"
#include "catalog/entry_ranks.h"

// Backtracking is bounded per name, so that an expression that explodes on
// some names costs each of them a millisecond or so instead of seconds; no
// sensible expression comes near this on a file name.
constexpr uint32_t regexMatchLimit = 100000;

struct CompiledQuery::Regex {
    pcre2_code* code = nullptr;
    pcre2_match_data* match = nullptr;
    pcre2_match_context* context = nullptr;
    int64_t undecided = 0;  // names the limit (or a bad subject) left unmatched
    ~Regex() {
        pcre2_match_context_free(context);
        pcre2_match_data_free(match);
        pcre2_code_free(code);
    }
};

namespace {

// Digits of a fixed count at text[at...]; -1 when they are not all digits.
int fixedNumber(std::string_view text, size_t at, size_t count) {
    int64_t value;
    bool digits = at + count <= text.size() && parseBoundedNumber(text.substr(at, count), 9999, value);
    return digits ? int(value) : -1;
}

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// The text folded for matching, in a buffer reused between calls.
std::string_view upperInto(std::string& buffer, std::string_view text) { return foldInto(buffer, text); }

thread_local std::string upperBuffer;

bool nameMatches(const CompiledQuery& compiled, std::string_view name) {
    if (compiled.regex) {
        const auto* subject = reinterpret_cast<PCRE2_SPTR>(name.data());
        CompiledQuery::Regex& regex = *compiled.regex;
        int found = pcre2_match(regex.code, subject, name.size(), 0, 0, regex.match, regex.context);
        if (found < 0 && found != PCRE2_ERROR_NOMATCH) ++regex.undecided;
        return found >= 0;
    }
    const std::string& pattern = compiled.query.namePattern;
    if (pattern.empty()) return true;
    return matchesPattern(pattern, upperInto(upperBuffer, name));
}

bool hasSize(const CatalogNode* entry) { return !(entry->attr & attrDirectory) && entry->size >= 0; }

// The location text of a holder without its volume name.
std::string_view pathInVolume(const CatalogNode* holder) {
    std::string_view location = holder->comment ? std::string_view(*holder->comment) : std::string_view();
    std::string_view volume = holder->parent ? std::string_view(holder->parent->name) : std::string_view();
    if (location.starts_with(volume)) location.remove_prefix(volume.size());
    return location;
}

}  // namespace

void resetCatalogQuery() { upperBuffer.clear(); }

bool parseSizeFilter(std::string_view text, bool* larger, double* bytes) {
    if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return false;
    *larger = text[0] == '+';
    int64_t count;
    if (!parseByteCount(text.substr(1), "KMGT", std::numeric_limits<int64_t>::max(), count)) return false;
    *bytes = double(count);
    return true;
}

bool parseDateFilter(std::string_view text, int32_t* packed) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    int year = fixedNumber(text, 0, 4), month = fixedNumber(text, 5, 2), day = fixedNumber(text, 8, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return false;
    if (year < 1980)
        *packed = 0;
    else if (year > 2107)
        *packed = 65536;
    else
        *packed = ((year - 1980) << 9) | (month << 5) | day;
    return true;
}

bool parseTimeFilter(std::string_view text, int32_t* packed, int64_t* seconds) {
    if (text.size() < 10 || !parseDateFilter(text.substr(0, 10), packed)) return false;
    std::tm local{};
    local.tm_year = fixedNumber(text, 0, 4) - 1900;
    local.tm_mon = fixedNumber(text, 5, 2) - 1;
    local.tm_mday = fixedNumber(text, 8, 2);
    local.tm_isdst = -1;
    std::string_view rest = text.substr(10);
    if (!rest.empty()) {
        bool withSeconds = rest.size() == 9;
        if ((rest.size() != 6 && !withSeconds) || (rest[0] != 'T' && rest[0] != ' ') || rest[3] != ':' ||
            (withSeconds && rest[6] != ':'))
            return false;
        local.tm_hour = fixedNumber(rest, 1, 2);
        local.tm_min = fixedNumber(rest, 4, 2);
        local.tm_sec = withSeconds ? fixedNumber(rest, 7, 2) : 0;
        if (local.tm_hour < 0 || local.tm_hour > 23 || local.tm_min < 0 || local.tm_min > 59 || local.tm_sec < 0 ||
            local.tm_sec > 59)
            return false;
    }
    std::time_t t = std::mktime(&local);
    if (t == std::time_t(-1) && local.tm_year != 69) return false;
    *seconds = int64_t(t);
    return true;
}

bool unpackDate(int32_t packed, int* year, int* month, int* day) {
    uint16_t bits = uint16_t(packed);
    *year = 1980 + (bits >> 9);
    *month = (bits >> 5) & 15;
    *day = bits & 31;
    return *month >= 1 && *month <= 12 && *day >= 1 && *day <= daysInMonth(*year, *month);
}

bool compileQuery(const CatalogQuery& query, CompiledQuery* compiled, std::string* error) {
    compiled->query = query;
    // Names, comments and volume names are folded as they are compared.
    foldForMatching(compiled->query.namePattern);
    foldForMatching(compiled->query.commentText);
    foldForMatching(compiled->query.volumePattern);
    compiled->media.reset();
    if (query.media.active()) compiled->media = std::make_shared<const MediaPasses>(query.media);
    compiled->regex.reset();
    if (query.regex.empty()) return true;
    auto regex = std::make_shared<CompiledQuery::Regex>();
    int code = 0;
    PCRE2_SIZE offset = 0;
    regex->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(query.regex.data()), query.regex.size(),
                                PCRE2_UTF | PCRE2_UCP, &code, &offset, nullptr);
    if (!regex->code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(code, message, sizeof message);
        *error = "bad regular expression at offset " + std::to_string(offset) + ": " +
                 reinterpret_cast<const char*>(message);
        return false;
    }
    (void)pcre2_jit_compile(regex->code, PCRE2_JIT_COMPLETE);  // the interpreter runs without it
    regex->match = pcre2_match_data_create_from_pattern(regex->code, nullptr);
    regex->context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(regex->context, regexMatchLimit);
    compiled->regex = std::move(regex);
    return true;
}

int64_t undecidedNames(const CompiledQuery& compiled) { return compiled.regex ? compiled.regex->undecided : 0; }

bool volumeMatches(const CompiledQuery& compiled, const CatalogNode* volume) {
    const std::string& pattern = compiled.query.volumePattern;
    return pattern.empty() || matchesPattern(pattern, upperInto(upperBuffer, volume->name));
}

namespace {

constexpr int32_t firstPackedDate = (0 << 9) | (1 << 5) | 1, lastPackedDate = (127 << 9) | (12 << 5) | 31;

// The record's day decides, except on the limit's own day and for the days
// the record clamps to: there the whole time in the details does, where
// there is one.
bool dateMatches(const CatalogQuery& q, const CatalogNode* entry) {
    int32_t date = uint16_t(entry->date);
    bool timed = (q.hasTimeFrom && date == q.dateFrom) || (q.hasTimeBefore && date == q.dateBefore) ||
                 ((q.hasTimeFrom || q.hasTimeBefore) && (date == firstPackedDate || date == lastPackedDate));
    if (timed) {
        std::optional<EntryDetails> details = entryDetails(entry);
        if (details && details->facts.hasTime) {
            int64_t t = details->facts.mtimeSeconds;
            return (!q.hasTimeFrom || t >= q.timeFrom) && (!q.hasTimeBefore || t < q.timeBefore);
        }
    }
    if (q.dateFrom >= 0 && date < q.dateFrom) return false;
    if (q.dateBefore >= 0 && date >= q.dateBefore) return false;
    return true;
}

}  // namespace

bool entryMatches(const CompiledQuery& compiled, const CatalogNode* entry, bool member) {
    const CatalogQuery& q = compiled.query;
    if ((q.hasLargerThan || q.hasSmallerThan) && !hasSize(entry)) return false;
    if (q.hasLargerThan && !(entry->size > q.largerThan)) return false;
    if (q.hasSmallerThan && !(entry->size < q.smallerThan)) return false;
    if (!dateMatches(q, entry)) return false;
    if (!q.commentText.empty() &&
        (!entry->comment || upperInto(upperBuffer, *entry->comment).find(q.commentText) == std::string_view::npos))
        return false;
    if (compiled.media && !compiled.media->passes(entry)) return false;
    return nameMatches(compiled, ownName(entry, member));
}

HitPlace placeOf(const CatalogHit& hit) {
    HitPlace place;
    const CatalogNode* volume = hitVolume(hit);
    place.volume = volume->name;
    if (place.volume.ends_with(':')) place.volume.remove_suffix(1);
    std::string_view path = pathInVolume(hitHolder(hit));
    if (hit.inArchive) {
        size_t slash = path.rfind('\\');
        place.archive = slash == std::string_view::npos ? path : path.substr(slash + 1);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    }
    place.directory = path.empty() ? std::string_view("\\") : path;
    return place;
}

std::string_view ownName(const CatalogNode* entry, bool member) {
    std::string_view name = entry->name;
    size_t slash = member ? name.rfind('\\') : std::string_view::npos;
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

void indexArchives(const CatalogNode* volume, ArchiveIndex* index) {
    index->volume = volume;
    index->archives.clear();
    // Holders below another one, grouped by the location of that one.
    struct Below {
        std::string_view name;
        const CatalogNode* holder;
    };
    std::unordered_map<std::string_view, std::vector<Below>> below;
    for (const CatalogNode* holder = volume->firstChild; holder; holder = holder->next) {
        if (!holder->comment) continue;
        std::string_view location = *holder->comment;
        size_t start = location.size() - pathInVolume(holder).size();
        size_t slash = location.rfind('\\');
        if (slash == std::string_view::npos || slash < start) continue;
        below[location.substr(0, slash)].push_back({location.substr(slash + 1), holder});
    }
    if (below.empty()) return;
    std::unordered_map<std::string_view, const CatalogNode*> files;
    for (const CatalogNode* holder = volume->firstChild; holder; holder = holder->next) {
        if (!holder->comment) continue;
        auto found = below.find(*holder->comment);
        if (found == below.end()) continue;
        files.clear();
        for (const CatalogNode* entry = holder->firstChild; entry; entry = entry->next)
            files.try_emplace(entry->name, entry);
        for (const Below& b : found->second) {
            auto entry = files.find(b.name);
            if (entry != files.end() && !(entry->second->attr & attrDirectory)) index->archives.push_back(b.holder);
        }
    }
    std::sort(index->archives.begin(), index->archives.end());
}

bool isArchiveNode(const ArchiveIndex& index, const CatalogNode* holder) {
    return std::binary_search(index.archives.begin(), index.archives.end(), holder);
}

bool isArchiveMember(MemberFinder& finder, const CatalogNode* entry) {
    const CatalogNode* holder = entry->parent;
    const CatalogNode* volume = holder ? holder->parent : nullptr;
    if (!volume || !volume->parent) return false;  // a volume or a holder, not an entry
    auto [at, added] = finder.volumes.try_emplace(volume);
    if (added) indexArchives(volume, &at->second);
    return isArchiveNode(at->second, holder);
}

namespace {

// One directory or archive node with its volume, for a search split by holders.
struct HolderOf {
    CatalogNode* volume;
    CatalogNode* holder;
    size_t volumeAt;  // its volume's place among those searched
};

// The archive index of each volume searched, made once by the first piece
// that needs it and read by all: a volume of a million entries takes a pass
// over them all, which every piece of it would repeat.
struct SharedArchives {
    explicit SharedArchives(size_t volumes) : indexes(volumes), made(volumes) {}
    const ArchiveIndex& of(const HolderOf& h) {
        std::call_once(made[h.volumeAt], [&] { indexArchives(h.volume, &indexes[h.volumeAt]); });
        return indexes[h.volumeAt];
    }
    std::vector<ArchiveIndex> indexes;
    std::vector<std::once_flag> made;
};

// The hits among the entries of some holders, in their order.
void findInHolders(const CompiledQuery& compiled, const HolderOf* first, const HolderOf* last, SharedArchives& archives,
                   std::vector<CatalogHit>& hits) {
    for (const HolderOf* h = first; h != last; ++h) {
        bool known = false, inArchive = false;
        auto holdsMembers = [&] {
            if (!known) {
                inArchive = isArchiveNode(archives.of(*h), h->holder);
                known = true;
            }
            return inArchive;
        };
        for (CatalogNode* entry = h->holder->firstChild; entry; entry = entry->next)
            if (entryMatches(compiled, entry, holdsPath(entry) && holdsMembers()))
                hits.push_back(CatalogHit{entry, holdsMembers()});
    }
}

}  // namespace

std::vector<CatalogHit> findEntries(const CompiledQuery& compiled) {
    std::vector<CatalogHit> hits;
    // The expression's match data and the media details serve one thread.
    if (compiled.regex || compiled.query.media.active()) {
        walkCatalog(
            compiled, [](CatalogNode*) {}, [&](const CatalogHit& hit) { hits.push_back(hit); });
        return hits;
    }
    // Otherwise pieces of the holders are searched side by side, each into
    // its own list, and the lists joined in catalog order.
    std::vector<HolderOf> holders;
    size_t volumes = 0;
    if (catalogRoot)
        for (CatalogNode* volume = catalogRoot->firstChild; volume; volume = volume->next)
            if (volumeMatches(compiled, volume)) {
                for (CatalogNode* holder = volume->firstChild; holder; holder = holder->next)
                    holders.push_back({volume, holder, volumes});
                ++volumes;
            }
    SharedArchives archives(volumes);
    size_t count = holders.size(), pieces = std::clamp<size_t>(count / 64, 1, 32);
    std::vector<std::vector<CatalogHit>> found(pieces);
    forPieces(pieces, 1, [&](size_t firstPiece, size_t lastPiece) {
        for (size_t p = firstPiece; p < lastPiece; ++p)
            findInHolders(compiled, holders.data() + count * p / pieces, holders.data() + count * (p + 1) / pieces,
                          archives, found[p]);
    });
    size_t total = 0;
    for (const std::vector<CatalogHit>& piece : found) total += piece.size();
    hits.reserve(total);
    for (const std::vector<CatalogHit>& piece : found) hits.insert(hits.end(), piece.begin(), piece.end());
    return hits;
}

namespace {

// What makes entries copies of one another: size, date (when asked) and own
// name.
struct CopyKey {
    uint64_t size;
    uint16_t date;
    std::string_view name;
    bool operator==(const CopyKey&) const = default;
};

CopyKey copyKey(const CatalogHit& hit, bool byDate) {
    double size = hit.entry->size;
    return {orderedBits(size == 0 ? 0.0 : size), byDate ? uint16_t(hit.entry->date) : uint16_t(0), ownName(hit)};
}

uint64_t hashOf(const CopyKey& key) {
    return XXH3_64bits_withSeed(key.name.data(), key.name.size(), key.size * 0x9E3779B97F4A7C15ull ^ key.date);
}

// A hit by 31 bits of its key's hash, those without a size last: equal keys
// come together in three radix passes over records of eight bytes; the rare
// other keys of the same hash are told apart afterwards.
struct HashedHit {
    uint32_t key;
    uint32_t item;
};
constexpr uint32_t sizeless = uint32_t(1) << 31;

// A group's members in catalog order, with the key they share.
struct Found {
    CopyKey key;
    double total;
    std::vector<uint32_t> members;  // places in the hits
};

// The runs of one hash split by their keys, each in catalog order.
void splitByKey(const std::vector<CatalogHit>& hits, std::vector<uint32_t> run, bool byDate,
                std::vector<Found>& found) {
    CopyKey first = copyKey(hits[run[0]], byDate);
    if (std::all_of(run.begin() + 1, run.end(), [&](uint32_t k) { return copyKey(hits[k], byDate) == first; })) {
        double size = hits[run[0]].entry->size;
        found.push_back({first, size * double(run.size()), std::move(run)});
        return;
    }
    while (run.size() > 1) {
        CopyKey key = copyKey(hits[run[0]], byDate);
        std::vector<uint32_t> same, other;
        for (uint32_t k : run) (copyKey(hits[k], byDate) == key ? same : other).push_back(k);
        if (same.size() > 1) {
            double size = hits[same[0]].entry->size;
            found.push_back({key, size * double(same.size()), std::move(same)});
        }
        run = std::move(other);
    }
}

using HashRange = std::vector<HashedHit>::const_iterator;

// The groups among the runs of equal hashes in [first, last).
void groupRuns(const std::vector<CatalogHit>& hits, HashRange first, HashRange last, bool byDate,
               std::vector<Found>& found) {
    for (HashRange start = first, end; start != last && !(start->key & sizeless); start = end) {
        for (end = start + 1; end != last && end->key == start->key; ++end) {}
        if (end - start < 2) continue;
        std::vector<uint32_t> run(size_t(end - start));
        for (HashRange k = start; k != end; ++k) run[size_t(k - start)] = k->item;
        splitByKey(hits, std::move(run), byDate, found);
    }
}

// The groups of all hits: the keys' runs (which look at the nodes of every
// member) on a few threads, in pieces cut between runs.
std::vector<Found> findGroups(const std::vector<CatalogHit>& hits, bool byDate) {
    std::vector<HashedHit> keys(hits.size());
    forEachIndex(keys.size(), [&](size_t i) {
        bool sized = hasSize(hits[i].entry);
        keys[i] = {sized ? uint32_t(hashOf(copyKey(hits[i], byDate)) >> 33) : sizeless, uint32_t(i)};
    });
    sortByKey(keys);
    constexpr size_t pieces = 32;
    std::vector<HashRange> cuts(pieces + 1, keys.end());
    cuts[0] = keys.begin();
    for (size_t p = 1; p < pieces; ++p) {
        HashRange at = std::max(keys.cbegin() + ptrdiff_t(keys.size() * p / pieces), cuts[p - 1]);
        while (at != keys.cbegin() && at != keys.cend() && at->key == (at - 1)->key) ++at;
        cuts[p] = at;
    }
    std::vector<std::vector<Found>> found(pieces);
    forPieces(pieces, keys.size() < (size_t(1) << 16) ? pieces : 1, [&](size_t firstPiece, size_t lastPiece) {
        for (size_t p = firstPiece; p < lastPiece; ++p) groupRuns(hits, cuts[p], cuts[p + 1], byDate, found[p]);
    });
    std::vector<Found> all = std::move(found[0]);
    for (size_t p = 1; p < pieces; ++p) std::move(found[p].begin(), found[p].end(), std::back_inserter(all));
    return all;
}

}  // namespace

std::vector<DuplicateGroup> findDuplicates(const std::vector<CatalogHit>& hits, bool byDate) {
    std::vector<Found> found = findGroups(hits, byDate);
    // The biggest total first, then by name, size and date; only the groups'
    // own names are ranked for it.
    std::vector<std::string_view> names(found.size());
    for (size_t g = 0; g < found.size(); ++g) names[g] = found[g].key.name;
    std::vector<int32_t> nameRank = textRanks(names);
    std::vector<uint32_t> order(found.size());
    for (size_t g = 0; g < order.size(); ++g) order[g] = uint32_t(g);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const Found &x = found[a], &y = found[b];
        if (x.total != y.total) return x.total > y.total;
        if (nameRank[a] != nameRank[b]) return nameRank[a] < nameRank[b];
        return std::pair(x.key.size, x.key.date) < std::pair(y.key.size, y.key.date);
    });
    std::vector<DuplicateGroup> groups(found.size());
    forPieces(groups.size(), 1024, [&](size_t first, size_t last) {
        for (size_t g = first; g < last; ++g) {
            Found& f = found[order[g]];
            DuplicateGroup& group = groups[g];
            group.members.reserve(f.members.size());
            for (uint32_t k : f.members) group.members.push_back(hits[k]);
            group.size = group.members[0].entry->size;
            group.total = f.total;
        }
    });
    return groups;
}

void rankHits(std::vector<CatalogHit>& hits, char field, char order) {
    // The keys as ranks (volume then path for 'V'), sorted stably by radix.
    std::vector<CatalogNode*> entries(hits.size());
    for (size_t i = 0; i < hits.size(); ++i) entries[i] = hits[i].entry;
    std::vector<int32_t> rank = entryRanks(entries, field == 'V' ? char(sortByPath) : field);
    std::vector<KeyedItem> keys(hits.size());
    if (field == 'V') {
        std::vector<std::string_view> volumes(hits.size());
        for (size_t i = 0; i < hits.size(); ++i) volumes[i] = hitVolume(hits[i])->name;
        std::vector<int32_t> volume = textRanks(volumes);
        for (size_t i = 0; i < keys.size(); ++i)
            keys[i] = {uint64_t(uint32_t(volume[i])) << 32 | uint32_t(rank[i]), uint32_t(i)};
        sortByKey(keys);
        rank = ranksOfSorted(keys, keys.size());
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        uint32_t r = uint32_t(rank[i]);
        keys[i] = {order == 'D' ? ~r : r, uint32_t(i)};
    }
    sortByKey(keys);
    std::vector<CatalogHit> sorted(hits.size());
    for (size_t k = 0; k < keys.size(); ++k) sorted[k] = hits[keys[k].item];
    hits.swap(sorted);
}

VolumeSummary summarizeVolume(const CatalogNode* volume) {
    VolumeSummary summary;
    summary.volume = volume;
    ArchiveIndex archives;
    indexArchives(volume, &archives);
    for (const CatalogNode* holder = volume->firstChild; holder; holder = holder->next) {
        bool inArchive = isArchiveNode(archives, holder);
        for (const CatalogNode* entry = holder->firstChild; entry; entry = entry->next) {
            if (inArchive)
                ++summary.members;
            else if (entry->attr & attrDirectory)
                ++summary.directories;
            else {
                ++summary.files;
                if (entry->size > 0) summary.bytes += entry->size;
            }
        }
    }
    return summary;
}
