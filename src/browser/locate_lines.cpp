// The lines of the Locate result: columns that fit the screen's width.
#include <algorithm>
#include <cmath>

#include "base/memory.h"
#include "base/number_conversion.h"
#include "base/parallel.h"
#include "base/text.h"
#include "base/text_cells.h"
#include "browser/locate.h"
#include "catalog/catalog_export.h"
#include "catalog/content_copies.h"

namespace {

constexpr int minNameWidth = 12, minPathWidth = 12, minVolumeWidth = 6, maxVolumeWidth = 16;

// Length in cells, counting bytes first: most names are ASCII, and no text
// takes more cells than bytes.
void widen(int& longest, std::string_view text) {
    if (int(text.size()) > longest) longest = std::max(longest, textCells(text));
}

std::string pathOf(const CatalogHit& hit) {
    HitPlace place = placeOf(hit);
    std::string path(place.directory);
    if (!place.archive.empty()) {
        if (path.empty() || path.back() != '\\') path += '\\';
        path += place.archive;
    }
    return path;
}

}  // namespace

namespace {

struct HitWidths {
    int name = 0, volume = 0, path = 0;
};

// Hits of one directory or archive share its place: it is measured once for
// each run of them.
HitWidths measureHits(const CatalogHit* first, const CatalogHit* last) {
    HitWidths w;
    const CatalogNode* measured = nullptr;
    bool measuredInArchive = false;
    for (const CatalogHit* hit = first; hit != last; ++hit) {
        widen(w.name, hit->entry->name);
        if (hitHolder(*hit) == measured && hit->inArchive == measuredInArchive) continue;
        measured = hitHolder(*hit);
        measuredInArchive = hit->inArchive;
        widen(w.volume, placeOf(*hit).volume);
        widen(w.path, pathOf(*hit));
    }
    return w;
}

}  // namespace

bool takeHits(LocateResult& result, std::vector<CatalogHit> hits) {
    result = LocateResult{};
    int64_t charge = entryListCharge(int64_t(hits.size()));
    if (freeMemory() <= charge + 1) return false;
    result.charge.set(charge);
    result.hits = std::move(hits);
    // The widths of all hits, which the first page shows, in pieces on a few
    // threads: the hits lie all over the catalog, each a wait on memory.
    constexpr size_t pieces = 32;
    size_t n = result.hits.size();
    std::vector<HitWidths> widths(pieces);
    const CatalogHit* at = result.hits.data();
    forPieces(pieces, n < (size_t(1) << 16) ? pieces : 1, [&](size_t firstPiece, size_t lastPiece) {
        for (size_t p = firstPiece; p < lastPiece; ++p)
            widths[p] = measureHits(at + n * p / pieces, at + n * (p + 1) / pieces);
    });
    for (const HitWidths& w : widths) {
        result.longestName = std::max(result.longestName, w.name);
        result.longestVolume = std::max(result.longestVolume, w.volume);
        result.longestPath = std::max(result.longestPath, w.path);
    }
    return true;
}

bool takeDuplicates(LocateResult& result, bool byContent) {
    CompiledQuery everything;
    std::string error;
    compileQuery(CatalogQuery{}, &everything, &error);
    std::vector<CatalogHit> all = findEntries(everything);
    std::vector<DuplicateGroup> groups = byContent ? findContentDuplicates(all) : findDuplicates(all, false);
    std::vector<CatalogHit> hits;
    std::vector<int> group;
    int firstProbable = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].probable && !firstProbable) firstProbable = int(g) + 1;
        for (const CatalogHit& hit : groups[g].members) {
            hits.push_back(hit);
            group.push_back(int(g) + 1);
        }
    }
    if (!takeHits(result, std::move(hits))) return false;
    result.group = std::move(group);
    result.groups = int(groups.size());
    result.duplicates = true;
    result.byContent = byContent;
    result.firstProbable = firstProbable;
    return true;
}

LocateColumns locateColumns(int width, const LocateResult& result) {
    LocateColumns c;
    c.volume = std::clamp(result.longestVolume, minVolumeWidth, maxVolumeWidth);
    // A leading blank and one between the five columns.
    int fixed = 1 + locateSizeWidth + locateDateWidth + c.volume + 4;
    int room = width - fixed;
    // When names and paths do not both fit, the path keeps up to two fifths
    // of the room: the longest name must not take it all.
    int pathShare = std::min(std::max(result.longestPath, minPathWidth), std::max(minPathWidth, room * 2 / 5));
    c.name = std::clamp(result.longestName, minNameWidth, std::max(minNameWidth, room - pathShare));
    c.path = std::max(0, room - c.name);
    return c;
}

std::string locateLine(const CatalogHit& hit, const LocateColumns& c, int width) {
    const CatalogNode* e = hit.entry;
    std::string line = " " + padToCells(e->name, c.name) + " " + padLeft(humanSize(e->size), locateSizeWidth) + " " +
                       padRight(isoDate(e->date), locateDateWidth) + " " + padToCells(placeOf(hit).volume, c.volume) +
                       " " + pathOf(hit);
    return padToCells(line, width);
}

std::string locateHeading(const LocateColumns& c, int width) {
    std::string line = " " + padRight("Name", c.name) + " " + padLeft("Size", locateSizeWidth) + " " +
                       padRight("Date", locateDateWidth) + " " + padRight("Volume", c.volume) + " Path";
    return padRight(line, width);
}
