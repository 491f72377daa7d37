/*
 * Adds up catalog entries into totals and into groups by type, extension, year, size class, volume
 * and MIME type, then writes one grouping as JSON, JSON lines, CSV or text. A StatsCounter is fed
 * volumes and entries one at a time, by a filtered catalog walk, by one volume's tree or by a
 * given list. While feeding it keeps raw tallies; its stats() turns them into labelled, ordered
 * groups. The writers work only on that finished result and append to the sink's text, which is
 * flushed as groups are written and once more at the end.
 */
#include "catalog/catalog_stats.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "base/number_conversion.h"
#include "base/text.h"
#include "catalog/entry_details.h"
#include "catalog/node_arena.h"

namespace {

// In the order of the StatsKey values: parseStatsKey casts a position here to the key and
// statsKeyName indexes with it, so both lists must change together.
constexpr std::string_view keyNames[] = {"type", "extension", "year", "size", "volume", "mime"};
// The positions are the type numbers used in knownTypes, with otherType the last of them;
// inserting a name in the middle means renumbering that table.
constexpr const char* typeNames[] = {"image", "audio", "video", "document", "archive", "code", "other"};
constexpr int otherType = 6;
constexpr size_t biggestKept = 10;
constexpr int firstYear = 1980;

// Size classes: empty, then each up to (not including) its bound.
constexpr double kib = 1024, mib = kib * 1024, gib = mib * 1024;
// Eight bounds make nine classes, so sizeNames needs exactly one name more than there are bounds.
// Size 0 is below 1 and falls in class 0, "empty"; 4096 is not below 4K and falls in class 2, "4K
// to 64K".
constexpr std::array<double, 8> sizeBounds = {1, 4 * kib, 64 * kib, mib, 16 * mib, 256 * mib, gib, 16 * gib};
constexpr const char* sizeNames[] = {"empty",       "under 4K",   "4K to 64K", "64K to 1M",   "1M to 16M",
                                     "16M to 256M", "256M to 1G", "1G to 16G", "16G and more"};

struct TypeOf {
    const char* extension;
    int type;
};
// The extensions that say a type, lower case.
constexpr TypeOf knownTypes[] = {
    {"jpg", 0}, {"jpeg", 0}, {"png", 0}, {"gif", 0},  {"bmp", 0},  {"tif", 0},  {"tiff", 0}, {"heic", 0}, {"webp", 0},
    {"svg", 0}, {"raw", 0},  {"cr2", 0}, {"nef", 0},  {"arw", 0},  {"dng", 0},  {"mp3", 1},  {"flac", 1}, {"ogg", 1},
    {"wav", 1}, {"m4a", 1},  {"aac", 1}, {"opus", 1}, {"wma", 1},  {"mp4", 2},  {"mkv", 2},  {"avi", 2},  {"mov", 2},
    {"wmv", 2}, {"webm", 2}, {"m4v", 2}, {"mpg", 2},  {"mpeg", 2}, {"pdf", 3},  {"doc", 3},  {"docx", 3}, {"odt", 3},
    {"xls", 3}, {"xlsx", 3}, {"ods", 3}, {"ppt", 3},  {"pptx", 3}, {"odp", 3},  {"txt", 3},  {"md", 3},   {"rtf", 3},
    {"csv", 3}, {"epub", 3}, {"zip", 4}, {"7z", 4},   {"rar", 4},  {"tar", 4},  {"gz", 4},   {"bz2", 4},  {"xz", 4},
    {"zst", 4}, {"tgz", 4},  {"iso", 4}, {"arc", 4},  {"arj", 4},  {"lzh", 4},  {"cab", 4},  {"c", 5},    {"h", 5},
    {"cpp", 5}, {"hpp", 5},  {"cc", 5},  {"py", 5},   {"js", 5},   {"ts", 5},   {"java", 5}, {"go", 5},   {"rs", 5},
    {"sh", 5},  {"pl", 5},   {"rb", 5},  {"html", 5}, {"css", 5},  {"json", 5}, {"xml", 5},
};

// The part after the last dot, lower case (ASCII), into out; empty when
// there is none.
void extensionOf(std::string_view name, std::string& out) {
    size_t dot = name.rfind('.');
    // A dot in first place starts a hidden name, not an extension, and a dot in last place has
    // nothing after it: ".profile" and "notes." both give none, "a.tar.GZ" gives "gz".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
        out.clear();
        return;
    }
    out.assign(name.substr(dot + 1));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

// Expects lower case, as extensionOf leaves it. The scan is linear, which stats() can afford
// because it asks once per distinct extension and not once per entry.
int typeOfExtension(std::string_view extension) {
    for (const TypeOf& known : knownTypes)
        if (extension == known.extension) return known.type;
    return otherType;
}

int typeIndex(std::string_view name) {
    std::string extension;
    extensionOf(name, extension);
    return typeOfExtension(extension);
}

// The result is the number of bounds the size has reached, so it runs from 0 to sizeBounds.size()
// and can index sizeNames directly.
int sizeClass(double size) {
    int k = 0;
    while (k < int(sizeBounds.size()) && size >= sizeBounds[size_t(k)]) ++k;
    return k;
}

bool isFile(const CatalogNode* entry) { return !(entry->attr & attrDirectory); }

// Biggest first. File count and then label settle ties, so groups with different labels come out
// in the same order however they were collected.
bool byBytes(const StatsGroup& a, const StatsGroup& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    if (a.files != b.files) return a.files > b.files;
    return a.label < b.label;
}

}  // namespace

// Matches the exact lower-case names; *key is left untouched when the result is false.
bool parseStatsKey(std::string_view text, StatsKey* key) {
    for (size_t i = 0; i < std::size(keyNames); ++i)
        if (text == keyNames[i]) {
            *key = StatsKey(i);
            return true;
        }
    return false;
}

// data() may serve as a C string only because every view in keyNames covers a whole string
// literal.
const char* statsKeyName(StatsKey key) { return keyNames[int(key)].data(); }

const char* typeOfName(std::string_view name) { return typeNames[typeIndex(name)]; }

// The MIME types the details hold, read once for the whole catalog.
StatsCounter::StatsCounter() {
    // Without media details mimes_ stays empty, which makes addEntry skip the MIME tally and
    // stats() return no MIME groups.
    if (!haveDetailFields(DetailTable::media)) return;
    std::unordered_map<std::string, uint32_t> numbers;
    // Number 0 is reserved for entries without a MIME type, so real types are numbered from 1.
    mimeNames_.emplace_back();
    forEachDetailFields(
        DetailTable::media,
        [&](const CatalogNode* entry, const std::vector<DetailField>& rows) {
            for (const DetailField& row : rows) {
                if (row.field != "mime" || row.value.empty()) continue;
                // The number handed out is the place the name is about to take in mimeNames_, so
                // the push_back must follow whenever the value is new.
                auto [at, added] = numbers.try_emplace(row.value, uint32_t(mimeNames_.size()));
                if (added) mimeNames_.push_back(row.value);
                NodeIndex index = indexOf(entry);
                // Grows at least twofold to keep repeated growth cheap: with 100 slots, index 100
                // resizes to 200. The new slots are 0, which already means no MIME type.
                if (index >= mimeOf_.size()) mimeOf_.resize(std::max<size_t>(index + 1, mimeOf_.size() * 2));
                mimeOf_[index] = at->second;
            }
        },
        FieldNarrowing{"mime", "", ""});
    mimes_.resize(mimeNames_.size());
}

// Finds a volume's group or, on first sight, creates it and counts the volume and its free space.
// Every path to a volume goes through here, so one that is both announced and reached through its
// files is counted once.
StatsGroup& StatsCounter::volumeGroup(const CatalogNode* volume) {
    auto [at, added] = volumes_.try_emplace(volume);
    if (added) {
        std::string_view label = volume->name;
        if (label.ends_with(':')) label.remove_suffix(1);
        at->second.label = std::string(label);
        at->second.free = volume->size;
        // Remembers the order of first sight, which stats() uses to list the volumes.
        volumeOrder_.push_back(volume);
        ++result_.volumes;
        result_.free += std::max(0.0, double(volume->size));
    }
    return at->second;
}

void StatsCounter::addVolume(const CatalogNode* volume) { volumeGroup(volume); }

// Keeps the list sorted by falling size and no longer than biggestKept. A new hit goes behind
// those of equal size, and a full list turns away one that only equals its last, so among equals
// the earlier ones stay.
void StatsCounter::noteBiggest(const CatalogHit& hit) {
    std::vector<CatalogHit>& top = result_.biggest;
    double size = hit.entry->size;
    if (top.size() == biggestKept && size <= double(top.back().entry->size)) return;
    auto at = std::find_if(top.begin(), top.end(), [&](const CatalogHit& h) { return size > double(h.entry->size); });
    top.insert(at, hit);
    if (top.size() > biggestKept) top.pop_back();
}

void StatsCounter::addEntry(const CatalogHit& hit) {
    const CatalogNode* e = hit.entry;
    const CatalogNode* volume = e->parent ? e->parent->parent : nullptr;
    // Subdirectory entries are counted and nothing else; they reach no group and do not register
    // their volume.
    if (!isFile(e)) {
        ++result_.directories;
        return;
    }
    double size = std::max(0.0, double(e->size));
    ++result_.files;
    // Members are kept out of the byte total and of their volume's group, because the archive file
    // holding them is already counted there with its own size.
    if (hit.inArchive) {
        ++result_.members;
        result_.memberBytes += size;
    } else {
        result_.bytes += size;
        if (volume) {
            StatsGroup& v = volumeGroup(volume);
            ++v.files;
            v.bytes += size;
        }
    }
    // From here on members and plain files are tallied alike, so the groups other than the volumes
    // can add up to more than result_.bytes.
    auto tally = [&](Tally& t) {
        ++t.files;
        t.bytes += size;
    };
    // The types are summed from the extensions at the end.
    extensionOf(ownName(hit), extension_);
    auto at = extensions_.find(extension_);
    if (at == extensions_.end()) at = extensions_.emplace(extension_, Tally{}).first;
    tally(at->second);
    int year, month, day;
    // The cast keeps the packed date from turning negative: from 2044 on a DOS date has its top
    // bit set. The year check keeps the index into years_ within 0 to 127, that is 1980 to 2107.
    if (unpackDate(uint16_t(e->date), &year, &month, &day) && year >= firstYear && year < firstYear + 128)
        tally(years_[year - firstYear]);
    else
        tally(unknownYear_);
    tally(sizes_[sizeClass(size)]);
    if (!mimes_.empty()) {
        NodeIndex index = indexOf(e);
        // mimeOf_ reaches only as far as the entries with a MIME type made it grow; an index
        // beyond it counts as having none.
        tally(mimes_[index < mimeOf_.size() ? mimeOf_[index] : 0]);
    }
    noteBiggest(hit);
}

// Works on a copy of the totals and leaves the tallies as they are, so counting may go on
// afterwards and stats() may be called again.
CatalogStats StatsCounter::stats() {
    CatalogStats out = result_;
    auto group = [](std::string label, const Tally& t) { return StatsGroup{std::move(label), t.files, t.bytes, 0}; };
    Tally byType[std::size(typeNames)]{};
    for (const auto& [extension, t] : extensions_) {
        // Several extensions fold into one type: "jpg" and "png" both add to type 0, "image",
        // while an empty or unknown extension adds to "other".
        Tally& type = byType[typeOfExtension(extension)];
        type.files += t.files;
        type.bytes += t.bytes;
    }
    auto& types = out.groups[int(StatsKey::type)];
    for (int k = 0; k < int(std::size(typeNames)); ++k)
        if (byType[k].files) types.push_back(group(typeNames[k], byType[k]));
    std::sort(types.begin(), types.end(), byBytes);
    auto& extensions = out.groups[int(StatsKey::extension)];
    for (const auto& [extension, t] : extensions_)
        extensions.push_back(group(extension.empty() ? "(none)" : "." + extension, t));
    std::sort(extensions.begin(), extensions.end(), byBytes);
    auto& years = out.groups[int(StatsKey::year)];
    // Years stay in calendar order instead of going through byBytes, with the undated files last;
    // the size classes below likewise keep their rising order.
    for (int k = 0; k < 128; ++k)
        if (years_[k].files) years.push_back(group(std::to_string(firstYear + k), years_[k]));
    if (unknownYear_.files) years.push_back(group("no date", unknownYear_));
    auto& sizes = out.groups[int(StatsKey::size)];
    for (int k = 0; k < int(std::size(sizeNames)); ++k)
        if (sizes_[k].files) sizes.push_back(group(sizeNames[k], sizes_[k]));
    // In order of first sight, and including volumes that had no matching file, so their free
    // space still shows.
    for (const CatalogNode* volume : volumeOrder_) out.groups[int(StatsKey::volume)].push_back(volumes_[volume]);
    auto& mimes = out.groups[int(StatsKey::mime)];
    for (size_t k = 1; k < mimes_.size(); ++k)
        if (mimes_[k].files) mimes.push_back(group(mimeNames_[k], mimes_[k]));
    // "(none)" is added only beside at least one real MIME type; otherwise the grouping stays
    // empty. It is then sorted by bytes with the others.
    if (!mimes.empty() && mimes_[0].files) mimes.push_back(group("(none)", mimes_[0]));
    std::sort(mimes.begin(), mimes.end(), byBytes);
    return out;
}

// A volume is announced as soon as it passes the volume filter, so it counts in the volumes and
// the free space even if none of its entries match.
CatalogStats catalogStats(const CompiledQuery& compiled) {
    StatsCounter counter;
    walkCatalog(
        compiled, [&](CatalogNode* volume) { counter.addVolume(volume); },
        [&](const CatalogHit& hit) { counter.addEntry(hit); });
    return counter.stats();
}

CatalogStats volumeStats(const CatalogNode* volume) {
    StatsCounter counter;
    counter.addVolume(volume);
    MemberFinder members;
    for (CatalogNode* holder = volume->firstChild; holder; holder = holder->next)
        for (CatalogNode* entry = holder->firstChild; entry; entry = entry->next)
            counter.addEntry(CatalogHit{entry, isArchiveMember(members, entry)});
    return counter.stats();
}

CatalogStats listStats(const std::vector<CatalogNode*>& entries) {
    StatsCounter counter;
    MemberFinder members;
    for (CatalogNode* entry : entries) {
        // Volumes are the children of the catalog root, hence a parent that has no parent itself.
        // A volume in the list adds its free space but not its contents; a listed file outside an
        // archive brings its volume in through addEntry.
        bool isVolume = entry->parent && !entry->parent->parent;
        if (isVolume)
            counter.addVolume(entry);
        else
            counter.addEntry(CatalogHit{entry, isArchiveMember(members, entry)});
    }
    return counter.stats();
}

// ---- --stats ----

namespace {

// Prints a byte count rounded to a whole number, without the exponent that other formats give
// large doubles.
std::string whole(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

// Leaves the object open, without its closing brace, for writeJson to go on with the groups and
// the biggest files.
void writeTotalsJson(const CatalogStats& s, std::string& out) {
    out += "{\"files\":" + std::to_string(s.files) + ",\"bytes\":" + whole(s.bytes) +
           ",\"members\":" + std::to_string(s.members) + ",\"member_bytes\":" + whole(s.memberBytes) +
           ",\"directories\":" + std::to_string(s.directories) + ",\"volumes\":" + std::to_string(s.volumes) +
           ",\"free\":" + whole(s.free);
}

// JSON is one object with totals, groups and biggest files. JSON lines has only the groups, each a
// record of its own such as {"type":"image","files":2,"bytes":300}, so the commas and the
// enclosing parts are left out.
void writeJson(ExportFormat format, const CatalogStats& s, StatsKey key, ExportSink& sink) {
    std::string& out = sink.text;
    bool lines = format == ExportFormat::jsonl;
    if (!lines) {
        writeTotalsJson(s, out);
        out += ",\"by\":\"" + std::string(statsKeyName(key)) + "\",\"groups\":[";
    }
    bool first = true;
    for (const StatsGroup& g : s.by(key)) {
        if (!lines && !first) out += ',';
        first = false;
        out += "{\"" + std::string(statsKeyName(key)) + "\":" + exportText(ExportFormat::json, sink, g.label) +
               ",\"files\":" + std::to_string(g.files) + ",\"bytes\":" + whole(g.bytes);
        if (key == StatsKey::volume) out += ",\"free\":" + whole(g.free);
        out += '}';
        if (lines) out += sink.recordEnd;
        flushSink(sink);
    }
    if (lines) return;
    out += "],\"biggest\":[";
    for (size_t i = 0; i < s.biggest.size(); ++i) {
        const CatalogHit& hit = s.biggest[i];
        HitPlace place = placeOf(hit);
        out += std::string(i ? "," : "") + "{\"volume\":" + exportText(format, sink, place.volume) +
               ",\"directory\":" + exportText(format, sink, place.directory) +
               ",\"archive\":" + exportText(format, sink, place.archive) +
               ",\"name\":" + exportText(format, sink, ownName(hit)) + ",\"size\":" + whole(hit.entry->size) + "}";
    }
    out += "]}\n";
}

void writeCsv(const CatalogStats& s, StatsKey key, ExportSink& sink) {
    bool volumes = key == StatsKey::volume;
    // Only the grouping by volume has a free column, in the header and in the rows alike. Lines
    // end in CR LF whatever the sink's recordEnd is.
    sink.text += std::string(statsKeyName(key)) + ",files,bytes" + (volumes ? ",free" : "") + "\r\n";
    for (const StatsGroup& g : s.by(key)) {
        sink.text +=
            exportText(ExportFormat::csv, sink, g.label) + "," + std::to_string(g.files) + "," + whole(g.bytes);
        if (volumes) sink.text += "," + whole(g.free);
        sink.text += "\r\n";
        flushSink(sink);
    }
}

// One part in eight gives " 12.5%". With a total of zero the column is left blank, which avoids
// dividing by zero. The parameter hides the function whole() in here.
std::string share(double part, double whole) {
    if (whole <= 0) return "     ";
    char text[16];
    std::snprintf(text, sizeof text, "%5.1f%%", 100 * part / whole);
    return text;
}

void writeText(const CatalogStats& s, StatsKey key, ExportSink& sink) {
    std::string& out = sink.text;
    out += "files " + std::to_string(s.files) + ", bytes " + whole(s.bytes) + " (" + humanSize(s.bytes) +
           "), archive members " + std::to_string(s.members) + " (" + humanSize(s.memberBytes) +
           " unpacked), directories " + std::to_string(s.directories) + ", volumes " + std::to_string(s.volumes) +
           ", free " + whole(s.free) + sink.recordEnd;
    const std::vector<StatsGroup>& groups = s.by(key);
    // The label column is as wide as its heading or the longest label, whichever is wider; this
    // needs a pass over all groups before the first row is written.
    size_t width = std::strlen(statsKeyName(key));
    for (const StatsGroup& g : groups) width = std::max(width, size_t(textLength(g.label)));
    // Shares are taken of the sum of the groups shown, not of s.bytes: that leaves out archive
    // members, which most groupings include, and could push a share over 100%.
    double total = 0;
    for (const StatsGroup& g : groups) total += g.bytes;
    bool volumes = key == StatsKey::volume;
    out += padRight(statsKeyName(key), int(width)) + "  " + padLeft("files", 10) + "  " + padLeft("bytes", 16) +
           "  share" + (volumes ? "  " + padLeft("free", 16) : "") + sink.recordEnd;
    for (const StatsGroup& g : groups) {
        std::string label = exportText(ExportFormat::text, sink, g.label);
        // The min keeps the unsigned subtraction from wrapping round to a huge count of spaces.
        out += label + std::string(width - std::min(width, size_t(textLength(g.label))), ' ') + "  " +
               padLeft(std::to_string(g.files), 10) + "  " + padLeft(whole(g.bytes), 16) + " " + share(g.bytes, total) +
               (volumes ? "  " + padLeft(whole(g.free), 16) : "") + sink.recordEnd;
        flushSink(sink);
    }
}

}  // namespace

// Any format other than the JSON kinds and CSV is written as text. The last flush is made here,
// for all writers, and is the only one that passes true.
void writeStats(ExportFormat format, const CatalogStats& stats, StatsKey key, ExportSink& sink) {
    if (format == ExportFormat::json || format == ExportFormat::jsonl)
        writeJson(format, stats, key, sink);
    else if (format == ExportFormat::csv)
        writeCsv(stats, key, sink);
    else
        writeText(stats, key, sink);
    flushSink(sink, true);
}
