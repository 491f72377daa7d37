// Statistics of the catalog, of one volume or of a list of entries: how many
// files and bytes by type, extension, year, size class and volume, the
// biggest files, and the volumes' used and free space. The screen draws
// them as bars; --stats writes the same numbers for scripts.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/catalog_export.h"
#include "catalog/catalog_query.h"

enum class StatsKey { type, extension, year, size, volume, mime };
// "type", "extension", "year", "size", "volume", "mime".
bool parseStatsKey(std::string_view text, StatsKey* key);
const char* statsKeyName(StatsKey key);

// One group: files and their bytes; for a volume also its free space.
struct StatsGroup {
    std::string label;
    int64_t files = 0;
    double bytes = 0;
    double free = 0;  // volumes only
};

struct CatalogStats {
    // Groups by type, extension, year and size count every file, archive
    // members included; the volumes' bytes are their files outside archives.
    int64_t files = 0;        // files, archive members included
    int64_t members = 0;      // of them archive members
    int64_t directories = 0;  // subdirectory entries
    int64_t volumes = 0;
    double bytes = 0;        // of the files outside archives
    double memberBytes = 0;  // unpacked sizes of the members
    double free = 0;         // of the volumes counted
    // Each key's groups: type, extension and MIME type by bytes, the
    // biggest first; year and size class in their order; volumes in
    // catalog order. MIME types come from the details (files without one
    // are "(none)"); there are none when no entry counted has a type.
    std::vector<StatsGroup> groups[6];
    std::vector<CatalogHit> biggest;  // up to ten files, the biggest first
    const std::vector<StatsGroup>& by(StatsKey key) const { return groups[int(key)]; }
};

// Gathers entries (files and subdirectory entries, archive members with
// inArchive set) and volumes; stats() gives the totals and groups.
class StatsCounter {
public:
    StatsCounter();
    void addVolume(const CatalogNode* volume);
    void addEntry(const CatalogHit& hit);
    CatalogStats stats();

private:
    struct Tally {
        int64_t files = 0;
        double bytes = 0;
    };
    CatalogStats result_;
    std::unordered_map<std::string, Tally> extensions_;
    std::string extension_;  // the entry's, kept to spare allocations
    Tally years_[128]{}, sizes_[9]{};
    Tally unknownYear_{};
    // The MIME type of each node that has one, by node index: a number into
    // mimeNames_ (0: none), and each type's tally.
    std::vector<uint32_t> mimeOf_;
    std::vector<std::string> mimeNames_;
    std::vector<Tally> mimes_;
    std::vector<const CatalogNode*> volumeOrder_;
    std::unordered_map<const CatalogNode*, StatsGroup> volumes_;
    StatsGroup& volumeGroup(const CatalogNode* volume);
    void noteBiggest(const CatalogHit& hit);
};

// The entries the query matches, and the volumes that pass its volume filter.
CatalogStats catalogStats(const CompiledQuery& compiled);
// One volume.
CatalogStats volumeStats(const CatalogNode* volume);
// The entries of a list (a browser level), volumes of a volume list too.
CatalogStats listStats(const std::vector<CatalogNode*>& entries);

// The type an entry's name says: "image", "audio", "video", "document",
// "archive", "code" or "other".
const char* typeOfName(std::string_view name);

// --stats: the totals, then one record a group of key (csv: key, files,
// bytes[, free]; json: one document with the totals, the groups and the
// biggest files; text: aligned columns for people).
void writeStats(ExportFormat format, const CatalogStats& stats, StatsKey key, ExportSink& sink);
