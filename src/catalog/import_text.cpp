// The text lists: find -printf lines and Nelox's CSV export.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/list_import.h"
#include "platform/volume_entry.h"

namespace {
// Accepts a whole, non-negative number that fills the text: "12x", "1.5", an empty text and one
// too large for int64 are refused, and *value is then left alone.
bool wholeNumber(std::string_view text, double* value) {
    int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < 0) return false;
    *value = double(n);
    return true;
}

// find's %T@: seconds with a fraction ("1600000000.1234567890"), read as
// digits so that no nanosecond is lost to a double.
bool findSeconds(std::string_view text, int64_t* seconds, uint32_t* nanos) {
    size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), value);
    if (ec != std::errc() || end != whole.data() + whole.size()) return false;
    *nanos = 0;
    if (point != std::string_view::npos) {
        std::string_view fraction = text.substr(point + 1);
        // "5." is refused for its missing digits, as ".5" was above for its empty whole part.
        if (fraction.empty()) return false;
        // The first digit is worth 100,000,000 ns. After nine digits the scale reaches 0, so
        // find's tenth digit adds nothing but must still be a digit.
        uint32_t scale = 100'000'000;
        for (char c : fraction) {
            if (c < '0' || c > '9') return false;
            *nanos += uint32_t(c - '0') * scale;
            scale /= 10;
        }
        // Before 1970 the fraction counts back from the whole second.
        if (whole.starts_with('-') && *nanos) {
            // INT64_MIN has no second before it, and the step below would overflow.
            if (value == INT64_MIN) return false;
            // "-1.25" becomes second -2 plus 750,000,000 ns. The sign is taken from the text
            // because "-0.5" parses to 0, which has lost it; it becomes -1 plus 500,000,000 ns.
            --value;
            *nanos = 1'000'000'000 - *nanos;
        }
    }
    *seconds = value;
    return true;
}

// "TYPE\tSIZE\tTIME\tPATH"; a reason on error, else empty.
std::string addFindRecord(ListImport& result, std::string_view record) {
    std::string_view fields[3];
    // Cuts at the first three tabs and leaves the rest as the path, so a tab inside a file name
    // survives.
    for (std::string_view& field : fields) {
        size_t tab = record.find('\t');
        if (tab == std::string_view::npos) return "expected TYPE, SIZE, TIME and PATH separated by tabs";
        field = record.substr(0, tab);
        record.remove_prefix(tab + 1);
    }
    std::string_view type = fields[0], path = record;
    if (type.size() != 1 || std::string_view("fdlbcps").find(type[0]) == std::string_view::npos)
        return "unknown type '" + std::string(type) + "'";
    // Returns before size and time are looked at, so odd values there do not stop the import for
    // an entry that is left out anyway.
    if (std::string_view("bcps").find(type[0]) != std::string_view::npos) return "";  // not catalogued
    ListedEntry entry;
    if (!wholeNumber(fields[1], &entry.size)) return "bad size '" + std::string(fields[1]) + "'";
    if (!findSeconds(fields[2], &entry.seconds, &entry.nanos)) return "bad time '" + std::string(fields[2]) + "'";
    std::string holder;
    if (!splitListedPath(path, &holder, &entry.name)) return "bad path '" + std::string(path) + "'";
    entry.date = int16_t(dosDateOf(entry.seconds));
    entry.hasTime = true;
    bool directory = type[0] == 'd';
    entry.kind = directory ? EntryKind::directory : type[0] == 'l' ? EntryKind::link : EntryKind::file;
    // A link holds nothing, as a reading catalogues it (%s gives its target's length).
    if (entry.kind == EntryKind::link) entry.size = 0;
    entry.attr = listedAttributes(directory, 0, entry.name);
    ListedVolume& volume = result.volumes[0];
    if (directory) {
        // Replaces the size find gave, which is that of the directory itself and not of what it
        // holds; -1 marks a directory's size as not given.
        entry.size = -1;
        return addDirectory(volume, holder, std::move(entry)) ? "" : "a directory listed twice";
    }
    addEntry(volume, holderFor(volume, holder), entry);
    return "";
}

// ---- CSV (RFC 4180) ----

struct CsvReader {
    std::string_view text;
    size_t at = 0;
    int64_t line = 1;  // of the character at `at`

    // The fields of the next record; false at the end, or with *error set.
    bool next(std::vector<std::string>& fields, std::string* error) {
        fields.clear();
        // The end is told from a fault by *error, which stays untouched here. The caller must
        // therefore pass it in empty.
        if (at >= text.size()) return false;
        for (;;) {
            std::string& field = fields.emplace_back();
            if (at < text.size() && text[at] == '"') {
                if (!quoted(field, error)) return false;
            } else {
                while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n') {
                    if (text[at] == '"') return fault(error, "a quote inside an unquoted field");
                    field += text[at++];
                }
            }
            // The last record needs no line break. After a closing comma the loop comes round once
            // more, so "a," gives two fields, the second empty.
            if (at >= text.size()) return true;
            char c = text[at++];
            if (c == ',') continue;
            // CR LF is one line break, and a lone CR or LF ends a record as well.
            if (c == '\r' && at < text.size() && text[at] == '\n') ++at;
            ++line;
            return true;
        }
    }

    // Starts on the opening quote and leaves `at` on the separator, line break or end after the
    // closing one, where next() goes on.
    bool quoted(std::string& field, std::string* error) {
        ++at;
        for (;;) {
            if (at >= text.size()) return fault(error, "a quoted field never ends");
            char c = text[at++];
            if (c == '"') {
                // A doubled quote stands for one in the text: "a""b" gives a"b. A single one
                // closes the field.
                if (at < text.size() && text[at] == '"') {
                    field += '"';
                    ++at;
                    continue;
                }
                break;
            }
            // Line breaks inside quotes belong to the field but still count. CR is not counted, so
            // CR LF adds one line.
            if (c == '\n') ++line;
            field += c;
        }
        if (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n')
            return fault(error, "text after a quoted field");
        // The apostrophe the export puts before a formula-like field.
        if (field.size() > 1 && field[0] == '\'' && std::string_view("=+-@\t\r").find(field[1]) != std::string::npos)
            field.erase(0, 1);
        // The apostrophe was dropped only before one of the listed characters: '=1 becomes =1,
        // while 'abc keeps its own.
        return true;
    }

    bool fault(std::string* error, const char* reason) {
        *error = reason;
        return false;
    }
};

// The order matters: importCsv reads the fields of a record by these positions.
constexpr const char* csvHeader[] = {"kind", "volume", "directory", "archive", "name", "size", "date", "comment"};
}  // namespace

void importFindList(std::string_view text, ListImport& result) {
    // A single NUL anywhere makes NUL the separator, so that names holding line breaks stay whole.
    // The number reported for a fault then counts records, not lines.
    char end = text.find('\0') != std::string_view::npos ? '\0' : '\n';
    int64_t line = 0;
    while (!text.empty()) {
        ++line;
        size_t stop = text.find(end);
        std::string_view record = text.substr(0, stop);
        text.remove_prefix(stop == std::string_view::npos ? text.size() : stop + 1);
        if (record.empty()) continue;
        std::string why = addFindRecord(result, record);
        if (!why.empty()) {
            result.line = line;
            result.error = why;
            return;
        }
    }
}

void importCsv(std::string_view text, ListImport& result) {
    CsvReader reader{text};
    std::vector<std::string> fields;
    std::string why;
    bool header = true;
    size_t columns = 8;
    bool targets = false;
    for (;;) {
        // Taken before next() moves on, so a record whose quoted field spans several lines is
        // reported by its first.
        int64_t line = reader.line;
        if (!reader.next(fields, &why)) {
            if (!why.empty()) {
                result.line = line;
                result.error = why;
            }
            return;
        }
        if (header) {
            header = false;
            // A catalog holding links adds their target; one holding media
            // details or checksums adds their columns, which are not read.
            constexpr size_t known = std::size(csvHeader);
            targets = fields.size() > known && fields[known] == "target";
            // The header sets the width for all rows, so columns that are not read are still
            // checked for.
            columns = fields.size();
            if (fields.size() < known || !std::equal(std::begin(csvHeader), std::end(csvHeader), fields.begin())) {
                result.line = line;
                result.error = "not a Nelox CSV export (its header row is missing)";
                return;
            }
            continue;
        }
        // A blank line comes back from the reader as one empty field.
        if (fields.size() == 1 && fields[0].empty()) continue;
        if (fields.size() != columns) {
            result.line = line;
            result.error = "expected " + std::to_string(columns) + " fields, found " + std::to_string(fields.size());
            return;
        }
        ExportRecord record;
        record.kind = fields[0];
        record.volume = fields[1];
        record.directory = fields[2];
        record.archive = fields[3];
        record.name = fields[4];
        record.hasSize = !fields[5].empty();
        // A reason set here keeps the record from being added below.
        if (record.hasSize && !wholeNumber(fields[5], &record.size)) why = "bad size '" + fields[5] + "'";
        record.date = fields[6];
        record.hasComment = !fields[7].empty();
        record.comment = fields[7];
        // Index 8 exists: `targets` needs a ninth header column, and the row was found to be as
        // wide as the header.
        if (targets) record.target = fields[8];
        if (why.empty()) why = addExportRecord(result, record);
        if (!why.empty()) {
            result.line = line;
            result.error = why;
            return;
        }
    }
}
