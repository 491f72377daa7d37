#include "catalog/catalog_export.h"

#include "catalog/content_copies.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "base/byte_span.h"
#include "base/parallel.h"
#include "base/radix_sort.h"
#include "base/text.h"
#include "catalog/entry_details.h"
#include "catalog/linux_path.h"
#include "catalog/media_index.h"

namespace {

constexpr size_t flushBytes = 1 << 16;

// Texts of the catalog are valid UTF-8; a text that is not (a tree built by
// hand) is read as a legacy line would be, so the output always is.
std::string_view validText(std::string_view text, std::string& scratch) {
    for (unsigned char c : text)
        if (c >= 0x80) {
            if (isValidUtf8(text)) return text;
            scratch = decodeFileLine(text);
            return scratch;
        }
    return text;
}

void appendWhole(std::string& out, double value) {
    double whole = std::round(value);
    char digits[400];
    if (std::fabs(whole) < 9e18) {
        out.append(digits, std::to_chars(digits, digits + sizeof digits, int64_t(whole)).ptr);
    } else {
        int n = std::snprintf(digits, sizeof digits, "%.0f", std::isfinite(whole) ? whole : 0.0);
        out.append(digits, size_t(n));
    }
}

bool needsQuotes(std::string_view text) {
    for (char c : text)
        if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
    return false;
}

// Spreadsheets run a field that begins so as a formula.
bool startsFormula(std::string_view text) {
    return !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
}

// A formula-like field is quoted with an apostrophe in front, which
// spreadsheets take as "this is text" and do not show.
void appendCsv(std::string& out, std::string_view text) {
    std::string scratch;
    text = validText(text, scratch);
    bool formula = startsFormula(text);
    if (!formula && !needsQuotes(text)) {
        out.append(text);
        return;
    }
    out += formula ? "\"'" : "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

bool needsJsonEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void appendJsonString(std::string& out, std::string_view text) {
    std::string scratch;
    text = validText(text, scratch);
    out += '"';
    size_t run = 0;  // start of the characters not yet appended
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char u = static_cast<unsigned char>(text[i]);
        if (!needsJsonEscape(u)) continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        if (u >= 0x20) {
            out += '\\';
            out += char(u);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        }
    }
    out.append(text.substr(run));
    out += '"';
}

// "YYYY-MM-DD"; false (nothing appended) for a packed date without a date.
bool appendIsoDate(std::string& out, int16_t packed) {
    int year, month, day;
    if (!unpackDate(uint16_t(packed), &year, &month, &day)) return false;
    char text[10] = {char('0' + year / 1000),
                     char('0' + year / 100 % 10),
                     char('0' + year / 10 % 10),
                     char('0' + year % 10),
                     '-',
                     char('0' + month / 10),
                     char('0' + month % 10),
                     '-',
                     char('0' + day / 10),
                     char('0' + day % 10)};
    out.append(text, sizeof text);
    return true;
}

// Control characters (C0, DEL, C1) as "?"; with bidi, bidirectional
// formatting too.
void appendShown(std::string& out, std::string_view text, bool bidi) {
    std::string scratch;
    text = validText(text, scratch);
    bool plain = true;
    for (unsigned char c : text)
        if (c < 0x20 || c >= 0x7F) plain = false;
    if (plain) {
        out.append(text);
        return;
    }
    for (char32_t c : toCodePoints(text)) {
        if (isControlCharacter(c) || (bidi && isBidiFormatting(c)))
            out += '?';
        else
            appendUtf8(out, c);
    }
}

// ---- entry records: their bytes stored straight into one buffer ----

enum : uint8_t { jsonControl = 1, jsonEscaped = 2, csvSpecial = 4, nonAscii = 8 };

constexpr std::array<uint8_t, 256> byteClasses = [] {
    std::array<uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        if (c < 0x20) classes[size_t(c)] |= jsonControl;
        if (c == '"' || c == '\\') classes[size_t(c)] |= jsonEscaped;
        if (c == ',' || c == '"' || c == '\r' || c == '\n') classes[size_t(c)] |= csvSpecial;
        if (c >= 0x80) classes[size_t(c)] |= nonAscii;
    }
    return classes;
}();

uint8_t classesOf(std::string_view text) {
    uint8_t found = 0;
    for (unsigned char c : text) found |= byteClasses[c];
    return found;
}

// How a text is written: as it stands, with quotes and backslashes escaped
// (JSON paths hold backslashes), or by the general writers.
enum class TextWay { asIs, escaped, general };

TextWay textWay(std::string_view text, ExportFormat format) {
    uint8_t found = classesOf(text);
    if ((found & nonAscii) && !isValidUtf8(text)) return TextWay::general;
    if (format == ExportFormat::csv)
        return (found & csvSpecial) || startsFormula(text) ? TextWay::general : TextWay::asIs;
    if (found & jsonControl) return TextWay::general;
    return found & jsonEscaped ? TextWay::escaped : TextWay::asIs;
}

// The fields of an entry record as Fields writes them, stored straight into
// one buffer (each value makes room for the most it can take first) and
// given to the sink in one piece.
struct EntryBytes {
    ByteSpan bytes;
    ExportFormat format;
    bool firstField = true;
    // Keys and separators: the longest a record's fixed parts take.
    static constexpr size_t fieldRoom = 64;

    void separate(std::string_view key) {
        bytes.room(fieldRoom + key.size());
        if (format == ExportFormat::csv) {
            if (!firstField) bytes.put(',');
        } else {
            bytes.put(firstField ? std::string_view("{\"") : std::string_view(",\""));
            bytes.put(key);
            bytes.put(std::string_view("\":"));
        }
        firstField = false;
    }
    void text(std::string_view key, std::string_view value) {
        separate(key);
        bool json = format != ExportFormat::csv;
        TextWay way = textWay(value, format);
        if (way != TextWay::general) {
            bytes.room(2 * value.size() + 2);
            if (json) bytes.put('"');
            if (way == TextWay::asIs) {
                bytes.put(value);
            } else {
                for (char c : value) {
                    if (c == '"' || c == '\\') bytes.put('\\');
                    bytes.put(c);
                }
            }
            if (json) bytes.put('"');
            return;
        }
        std::string slow;
        json ? appendJsonString(slow, value) : appendCsv(slow, value);
        bytes.room(slow.size());
        bytes.put(slow);
    }
    void missing(std::string_view key) {
        separate(key);
        if (format != ExportFormat::csv) bytes.put(std::string_view("null"));
    }
    void optionalText(std::string_view key, const std::string* value) { value ? text(key, *value) : missing(key); }
    void optionalText(std::string_view key, const NodeComment& value) { value ? text(key, *value) : missing(key); }
    void optionalNumber(std::string_view key, bool present, double value) {
        if (!present) return missing(key);
        separate(key);
        double whole = std::round(value);
        if (std::fabs(whole) < 9e18) {
            bytes.at = std::to_chars(bytes.at, bytes.at + 24, int64_t(whole)).ptr;
        } else {
            std::string digits;
            appendWhole(digits, value);
            bytes.room(digits.size());
            bytes.put(digits);
        }
    }
    void date(std::string_view key, int16_t packed) {
        int year, month, day;
        if (!unpackDate(uint16_t(packed), &year, &month, &day)) return missing(key);
        separate(key);
        bool json = format != ExportFormat::csv;
        if (json) bytes.put('"');
        char* d = bytes.at;
        d[0] = char('0' + year / 1000);
        d[1] = char('0' + year / 100 % 10);
        d[2] = char('0' + year / 10 % 10);
        d[3] = char('0' + year % 10);
        d[4] = '-';
        d[5] = char('0' + month / 10);
        d[6] = char('0' + month % 10);
        d[7] = '-';
        d[8] = char('0' + day / 10);
        d[9] = char('0' + day % 10);
        bytes.at += 10;
        if (json) bytes.put('"');
    }
    void dateTime(std::string_view key, int16_t packed, const std::optional<EntryDetails>& details) {
        if (!details || !details->facts.hasTime) return date(key, packed);
        text(key, isoDateTime(details->facts.mtimeSeconds));
    }
};

// One value of a record, in the writer's format, with its separator.
struct Fields {
    RecordWriter& writer;
    bool firstField = true;

    std::string& out() { return writer.sink->text; }
    void separate(std::string_view key) {
        if (writer.format == ExportFormat::csv || writer.format == ExportFormat::text) {
            if (!firstField) out() += writer.format == ExportFormat::csv ? ',' : '\t';
        } else {
            // Keys are plain ASCII words.
            out() += firstField ? "{\"" : ",\"";
            out().append(key).append("\":");
        }
        firstField = false;
    }
    void text(std::string_view key, std::string_view value) {
        separate(key);
        std::string shown;
        if (writer.sink->terminal) {
            appendShown(shown, value, true);
            value = shown;
        }
        switch (writer.format) {
            case ExportFormat::csv:
                appendCsv(out(), value);
                break;
            case ExportFormat::text:
                appendShown(out(), value, false);
                break;
            default:
                appendJsonString(out(), value);
                break;
        }
    }
    // A text that may be missing: null in JSON, empty elsewhere.
    void optionalText(std::string_view key, const std::string* value) {
        if (value) return text(key, *value);
        missingText(key);
    }
    void optionalText(std::string_view key, const NodeComment& value) {
        if (value) return text(key, *value);
        missingText(key);
    }
    void missingText(std::string_view key) {
        separate(key);
        if (writer.format == ExportFormat::json || writer.format == ExportFormat::jsonl) out() += "null";
    }
    void number(std::string_view key, double value) {
        separate(key);
        appendWhole(out(), value);
    }
    void optionalNumber(std::string_view key, bool present, double value) {
        if (present) return number(key, value);
        separate(key);
        if (writer.format == ExportFormat::json || writer.format == ExportFormat::jsonl) out() += "null";
    }
    // The whole local time with its offset where the details have it, else the day.
    void dateTime(std::string_view key, int16_t packed, const std::optional<EntryDetails>& details) {
        if (!details || !details->facts.hasTime) return date(key, packed);
        text(key, isoDateTime(details->facts.mtimeSeconds));
    }
    void date(std::string_view key, int16_t packed) {
        separate(key);
        bool quoted = writer.format == ExportFormat::json || writer.format == ExportFormat::jsonl;
        size_t at = out().size();
        if (quoted) out() += '"';
        if (appendIsoDate(out(), packed)) {
            if (quoted) out() += '"';
        } else if (quoted) {
            out().replace(at, 1, "null");
        }
    }
};

// Starts one record: JSON documents separate elements with a comma.
Fields openRecord(RecordWriter& writer) {
    if (writer.format == ExportFormat::json) writer.sink->text += writer.first ? "\n" : ",\n";
    writer.first = false;
    return Fields{writer};
}

void closeRecord(Fields& fields) {
    RecordWriter& writer = fields.writer;
    std::string& out = writer.sink->text;
    switch (writer.format) {
        case ExportFormat::csv:
            out += "\r\n";
            break;
        case ExportFormat::text:
        case ExportFormat::paths:
            out += writer.sink->recordEnd;
            break;
        case ExportFormat::json:
            out += '}';
            break;
        case ExportFormat::jsonl:
            out += '}';
            out += writer.sink->recordEnd;
            break;
    }
    flushSink(*writer.sink);
}

void writeHeader(RecordWriter& writer, std::string_view csvHeader) {
    if (writer.format == ExportFormat::csv) writer.sink->text.append(csvHeader).append("\r\n");
    if (writer.format == ExportFormat::json) writer.sink->text += '[';
}

void writeEnd(RecordWriter& writer) {
    if (writer.format == ExportFormat::json) writer.sink->text += writer.first ? "]\n" : "\n]\n";
    flushSink(*writer.sink, true);
}

std::string_view volumeLabelOf(const CatalogNode* volume) {
    std::string_view name = volume->name;
    if (name.ends_with(':')) name.remove_suffix(1);
    return name;
}

// A link, a device, a FIFO and a socket have kinds of their own where the
// details know them.
const char* kindOf(const CatalogHit& hit, const std::optional<EntryDetails>& details) {
    if (hit.inArchive) return "member";
    if (details && details->facts.kind != EntryKind::unknown && details->facts.kind != EntryKind::file &&
        details->facts.kind != EntryKind::directory)
        return entryKindName(details->facts.kind);
    return hit.entry->attr & attrDirectory ? "directory" : "file";
}

// The holder's location for people: directory, then the archive.
std::string shownPath(const HitPlace& place) {
    std::string path(place.directory);
    if (!place.archive.empty()) path.append(path.ends_with('\\') ? "" : "\\").append(place.archive);
    return path;
}

void writeTextHit(RecordWriter& writer, const CatalogHit& hit) {
    Fields fields = openRecord(writer);
    HitPlace place = placeOf(hit);
    const CatalogNode* e = hit.entry;
    fields.text("volume", place.volume);
    fields.text("path", shownPath(place));
    fields.text("name", e->name);
    if (e->attr & attrDirectory && !hit.inArchive)
        fields.text("size", "<DIR>");
    else
        fields.number("size", e->size);
    fields.date("date", e->date);
    fields.optionalText("comment", e->comment);
    closeRecord(fields);
}

// One path as a record, shown safely on a terminal.
void writePathRecord(RecordWriter& writer, std::string_view path) {
    if (writer.sink->terminal)
        appendShown(writer.sink->text, path, true);
    else
        writer.sink->text.append(path);
    writer.sink->text += writer.sink->recordEnd;
    flushSink(*writer.sink);
}

void writeMemberFields(Fields& fields, const CatalogHit& hit) {
    HitPlace place = placeOf(hit);
    fields.text("volume", place.volume);
    fields.text("directory", place.directory);
    fields.text("archive", place.archive);
}

// A group found by content: its checksum, and whether it is proven.
void writeMatchFields(Fields& fields, const DuplicateGroup& group) {
    fields.text("checksum", group.checksum);
    fields.text("match", group.probable ? "probable" : "identical");
}

// ---- media details: CSV columns, or one JSON object per entry ----

// Every detail, then why a file's details could not be read.
constexpr auto mediaColumns = [] {
    std::array<const char*, std::size(media_key::all) + 1> columns{};
    std::copy(std::begin(media_key::all), std::end(media_key::all), columns.begin());
    columns.back() = "refused";
    return columns;
}();

const std::string* mediaValue(const MediaDetails& d, std::string_view column) {
    if (column == "mime") return d.mime.empty() ? nullptr : &d.mime;
    if (column == "refused") return d.refusal.empty() ? nullptr : &d.refusal;
    return d.field(column);
}

std::string mediaHeader() {
    std::string header;
    for (const char* column : mediaColumns) header.append(",").append(column);
    return header;
}

void writeMediaFields(Fields& fields, const CatalogNode* entry) {
    if (!fields.writer.media) return;
    std::optional<MediaDetails> d = entry ? mediaDetailsOf(entry) : std::nullopt;
    if (fields.writer.format == ExportFormat::csv) {
        for (const char* column : mediaColumns) fields.optionalText(column, d ? mediaValue(*d, column) : nullptr);
        return;
    }
    if (!d) return fields.optionalText("media", nullptr);
    fields.separate("media");
    std::string& out = fields.out();
    bool first = true;
    out += '{';
    for (const char* column : mediaColumns) {
        const std::string* value = mediaValue(*d, column);
        if (!value) continue;
        out.append(first ? "\"" : ",\"").append(column).append("\":");
        first = false;
        std::string shown;
        if (fields.writer.sink->terminal) appendShown(shown, *value, true);
        appendJsonString(out, fields.writer.sink->terminal ? std::string_view(shown) : std::string_view(*value));
    }
    out += '}';
}

// ---- checksums: checksum, checksum_kind, unreadable ----

constexpr const char* checksumHeader = ",checksum,checksum_kind,unreadable";

void writeChecksumFields(Fields& fields, const CatalogNode* entry) {
    if (!fields.writer.checksums) return;
    std::vector<DetailField> rows = entry ? detailFields(entry, DetailTable::checksums) : std::vector<DetailField>{};
    ContentHash hash = checksumOf(rows);
    if (hash.kind == HashMode::off) {
        fields.optionalText("checksum", nullptr);
        fields.optionalText("checksum_kind", nullptr);
    } else {
        fields.text("checksum", hash.hex());
        fields.text("checksum_kind", checksumFieldName(hash.kind));
    }
    std::string failure = checksumFailure(rows);
    fields.optionalText("unreadable", failure.empty() ? nullptr : &failure);
}

}  // namespace

bool parseExportFormat(std::string_view text, ExportFormat* format) {
    if (text == "csv")
        *format = ExportFormat::csv;
    else if (text == "json")
        *format = ExportFormat::json;
    else if (text == "jsonl")
        *format = ExportFormat::jsonl;
    else if (text == "text")
        *format = ExportFormat::text;
    else if (text == "paths")
        *format = ExportFormat::paths;
    else
        return false;
    return true;
}

void flushSink(ExportSink& sink, bool force) {
    if (sink.fd < 0 || (!force && sink.text.size() < flushBytes)) return;
    size_t done = 0;
    while (done < sink.text.size() && sink.error == 0) {
        ssize_t n = ::write(sink.fd, sink.text.data() + done, sink.text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            sink.error = n < 0 ? errno : EIO;
        else
            done += size_t(n);
    }
    sink.text.clear();
}

bool finishSink(ExportSink& sink) {
    flushSink(sink, true);
    return sink.error == 0;
}

ExportSink sinkFor(int fd) {
    ExportSink sink;
    sink.fd = fd;
    sink.terminal = ::isatty(fd) == 1;
    return sink;
}

std::string shownText(std::string_view text) {
    std::string out;
    appendShown(out, text, true);
    return out;
}

std::string exportText(ExportFormat format, const ExportSink& sink, std::string_view text) {
    std::string shown, out;
    if (sink.terminal) {
        appendShown(shown, text, true);
        text = shown;
    }
    if (format == ExportFormat::csv)
        appendCsv(out, text);
    else if (format == ExportFormat::json || format == ExportFormat::jsonl)
        appendJsonString(out, text);
    else
        appendShown(out, text, false);
    return out;
}

std::string isoDate(int16_t packed) {
    std::string text;
    appendIsoDate(text, packed);
    return text;
}

void beginRecords(RecordWriter& writer) {
    writer.first = true;
    writer.placeHolder = nullptr;
    writer.targets = haveLinkDetails();
    writer.media = haveMediaDetails();
    writer.checksums = haveDetailFields(DetailTable::checksums);
    if (writer.format != ExportFormat::text && writer.format != ExportFormat::paths)
        writeHeader(writer, std::string("kind,volume,directory,archive,name,size,date,comment") +
                                (writer.targets ? ",target" : "") + (writer.media ? mediaHeader() : std::string()) +
                                (writer.checksums ? checksumHeader : ""));
}

void writeVolumeRecord(RecordWriter& writer, const CatalogNode* volume) {
    if (writer.format == ExportFormat::text || writer.format == ExportFormat::paths) return;
    Fields fields = openRecord(writer);
    fields.text("kind", "volume");
    fields.text("volume", volumeLabelOf(volume));
    fields.text("directory", "");
    fields.text("archive", "");
    fields.text("name", "");
    fields.number("size", volume->size);
    fields.optionalText("date", nullptr);
    fields.optionalText("comment", volume->comment);
    if (writer.targets) fields.optionalText("target", nullptr);
    writeMediaFields(fields, nullptr);
    writeChecksumFields(fields, nullptr);
    closeRecord(fields);
}

namespace {

// The place of the hit's holder, worked out once for all its entries.
const HitPlace& holderPlace(RecordWriter& writer, const CatalogHit& hit) {
    if (writer.placeHolder != hitHolder(hit) || writer.placeInArchive != hit.inArchive) {
        writer.place = placeOf(hit);
        writer.placeHolder = hitHolder(hit);
        writer.placeInArchive = hit.inArchive;
    }
    return writer.place;
}

// The fields every entry record has, through either writer of fields.
template <class Out>
void writeEntryFields(Out& out, RecordWriter& writer, const CatalogHit& hit,
                      const std::optional<EntryDetails>& details) {
    const CatalogNode* e = hit.entry;
    const HitPlace& place = holderPlace(writer, hit);
    out.text("kind", kindOf(hit, details));
    out.text("volume", place.volume);
    out.text("directory", place.directory);
    out.text("archive", place.archive);
    out.text("name", e->name);
    out.optionalNumber("size", e->size >= 0 && (hit.inArchive || !(e->attr & attrDirectory)), e->size);
    out.dateTime("date", e->date, details);
    out.optionalText("comment", e->comment);
    bool link = details && details->facts.kind == EntryKind::link;
    if (writer.targets) out.optionalText("target", link ? &details->facts.linkTarget : nullptr);
}

}  // namespace

void writeEntryRecord(RecordWriter& writer, const CatalogHit& hit) {
    if (writer.format == ExportFormat::text) return writeTextHit(writer, hit);
    if (writer.format == ExportFormat::paths) return writePathRecord(writer, linuxPath(hit));
    Fields fields = openRecord(writer);
    const CatalogNode* e = hit.entry;
    std::optional<EntryDetails> details = entryDetails(e);
    if (writer.sink->terminal) {
        writeEntryFields(fields, writer, hit, details);
    } else {
        // A million of these make an export: no call per byte or field.
        EntryBytes bytes{ByteSpan(writer.scratch), writer.format};
        writeEntryFields(bytes, writer, hit, details);
        writer.sink->text.append(bytes.bytes.made());
        fields.firstField = false;
    }
    writeMediaFields(fields, e);
    writeChecksumFields(fields, e);
    closeRecord(fields);
}

void endRecords(RecordWriter& writer) { writeEnd(writer); }

void exportCatalog(ExportFormat format, const CompiledQuery& compiled, ExportSink& sink) {
    RecordWriter writer{format, &sink};
    beginRecords(writer);
    walkCatalog(
        compiled, [&](const CatalogNode* volume) { writeVolumeRecord(writer, volume); },
        [&](const CatalogHit& hit) { writeEntryRecord(writer, hit); });
    endRecords(writer);
}

void writeHits(ExportFormat format, const std::vector<CatalogHit>& hits, ExportSink& sink) {
    RecordWriter writer{format, &sink};
    beginRecords(writer);
    for (const CatalogHit& hit : hits) writeEntryRecord(writer, hit);
    endRecords(writer);
}

void writeVolumeList(ExportFormat format, ExportSink& sink) {
    RecordWriter writer{format, &sink};
    writeHeader(writer, "volume,free,files,directories,members,bytes,comment");
    // People reading the text columns are told what they are.
    if (format == ExportFormat::text)
        sink.text.append("volume\tfree\tfiles\tdirectories\tmembers\tbytes\tcomment") += sink.recordEnd;
    for (const CatalogNode* volume = catalogRoot ? catalogRoot->firstChild : nullptr; volume; volume = volume->next) {
        if (format == ExportFormat::paths) {
            writePathRecord(writer, linuxVolumeName(volume));
            continue;
        }
        VolumeSummary summary = summarizeVolume(volume);
        Fields fields = openRecord(writer);
        fields.text("volume", volumeLabelOf(volume));
        fields.number("free", volume->size);
        fields.number("files", double(summary.files));
        fields.number("directories", double(summary.directories));
        fields.number("members", double(summary.members));
        fields.number("bytes", summary.bytes);
        fields.optionalText("comment", volume->comment);
        closeRecord(fields);
    }
    writeEnd(writer);
}

namespace {

// One member's own part of its group's record: what follows the group's
// fields in CSV, a line of text, a path, a JSON member object.
void writeDuplicateMember(RecordWriter& member, const CatalogHit& hit, bool byContent) {
    Fields fields{member};
    switch (member.format) {
        case ExportFormat::paths:
            return writePathRecord(member, linuxPath(hit));
        case ExportFormat::text:
            member.sink->text += '\t';
            return writeTextHit(member, hit);
        case ExportFormat::csv:
            fields.firstField = false;  // after the group's fields
            writeMemberFields(fields, hit);
            fields.text("name", hit.entry->name);
            fields.number("size", hit.entry->size);
            fields.date("date", hit.entry->date);
            fields.optionalText("comment", hit.entry->comment);
            return closeRecord(fields);
        default:
            writeMemberFields(fields, hit);
            // Copies found by content may have names of their own.
            if (byContent) fields.text("name", hit.entry->name);
            fields.date("date", hit.entry->date);
            fields.optionalText("comment", hit.entry->comment);
            member.sink->text += '}';
    }
}

// The members' parts of a run of groups. The members of a group lie anywhere
// in the catalog, and read in the groups' order every one of them would wait
// on memory; so they are written in the order of their nodes in memory, on a
// few threads, and the groups then only join texts.
struct MemberParts {
    std::vector<std::string> pieces;
    std::vector<std::string_view> parts;  // of the members in the groups' order
};

MemberParts writeMemberParts(const std::vector<const CatalogHit*>& members, const ExportSink& sink, ExportFormat format,
                             bool byContent) {
    std::vector<KeyedItem> byPlace(members.size());
    for (size_t k = 0; k < members.size(); ++k)
        byPlace[k] = {uint64_t(reinterpret_cast<uintptr_t>(members[k]->entry)), uint32_t(k)};
    sortByKey(byPlace);
    size_t count = byPlace.size(), pieceCount = std::clamp<size_t>(count / 4096, 1, 64);
    MemberParts out{std::vector<std::string>(pieceCount), std::vector<std::string_view>(count)};
    forPieces(pieceCount, 1, [&](size_t firstPiece, size_t lastPiece) {
        for (size_t p = firstPiece; p < lastPiece; ++p) {
            ExportSink piece;  // kept in memory, written as the real sink writes
            piece.terminal = sink.terminal;
            piece.recordEnd = sink.recordEnd;
            size_t first = count * p / pieceCount, last = count * (p + 1) / pieceCount;
            std::vector<size_t> ends(last - first);
            for (size_t k = first; k < last; ++k) {
                RecordWriter member{format, &piece};
                writeDuplicateMember(member, *members[byPlace[k].item], byContent);
                ends[k - first] = piece.text.size();
            }
            out.pieces[p] = std::move(piece.text);
            for (size_t k = first, begin = 0; k < last; begin = ends[k - first], ++k)
                out.parts[byPlace[k].item] = std::string_view(out.pieces[p]).substr(begin, ends[k - first] - begin);
        }
    });
    return out;
}

// Groups written together: their members' parts are held in memory meanwhile.
constexpr size_t membersAtOnce = size_t(1) << 20;

// A group's own record, or its CSV rows, with its members' parts.
void writeDuplicateGroup(RecordWriter& writer, const DuplicateGroup& group, int number, const std::string_view* parts,
                         bool byContent) {
    ExportSink& sink = *writer.sink;
    std::string& out = sink.text;
    size_t count = group.members.size();
    if (writer.format == ExportFormat::paths) {
        // An empty record between groups.
        if (number > 1) out += sink.recordEnd;
        for (size_t m = 0; m < count; ++m) out.append(parts[m]);
        return flushSink(sink);
    }
    if (writer.format == ExportFormat::csv) {
        for (size_t m = 0; m < count; ++m) {
            Fields fields = openRecord(writer);
            fields.number("group", number);
            if (byContent) writeMatchFields(fields, group);
            out.append(parts[m]);
        }
        return flushSink(sink);
    }
    Fields fields = openRecord(writer);
    fields.text("name", ownName(group.members[0]));
    fields.number("size", group.size);
    fields.number("count", double(count));
    fields.number("total", group.total);
    if (byContent) writeMatchFields(fields, group);
    if (writer.format == ExportFormat::text) {
        out += sink.recordEnd;
        for (size_t m = 0; m < count; ++m) out.append(parts[m]);
        return flushSink(sink);
    }
    out += ",\"members\":[";
    for (size_t m = 0; m < count; ++m) out.append(m ? "," : "").append(parts[m]);
    out += ']';
    closeRecord(fields);
}

}  // namespace

void writeDuplicates(ExportFormat format, const std::vector<DuplicateGroup>& groups, ExportSink& sink, bool byContent) {
    RecordWriter writer{format, &sink};
    writeHeader(writer, byContent ? "group,checksum,match,volume,directory,archive,name,size,date,comment"
                                  : "group,volume,directory,archive,name,size,date,comment");
    int number = 0;
    for (size_t next = 0; next < groups.size();) {
        std::vector<const CatalogHit*> members;
        size_t last = next;
        for (; last < groups.size() && (last == next || members.size() < membersAtOnce); ++last)
            for (const CatalogHit& hit : groups[last].members) members.push_back(&hit);
        MemberParts parts = writeMemberParts(members, sink, format, byContent);
        for (size_t part = 0; next < last; part += groups[next].members.size(), ++next)
            writeDuplicateGroup(writer, groups[next], ++number, parts.parts.data() + part, byContent);
    }
    writeEnd(writer);
}

namespace {

const char* copyStatus(const LocalCopies& file) {
    if (!file.failure.empty()) return "unreadable";
    return file.copies.empty() ? "none" : "copied";
}

void writeCopyFields(Fields& fields, const CopyHit& copy) {
    fields.text("match", copy.probable ? "probable" : "identical");
    writeMemberFields(fields, copy.hit);
    fields.text("name", copy.hit.entry->name);
}

void writeCopiesText(RecordWriter& writer, const std::vector<LocalCopies>& files) {
    std::string& out = writer.sink->text;
    for (const LocalCopies& file : files) {
        if (file.copies.empty()) continue;
        writePathRecord(writer, file.path);
        for (const CopyHit& copy : file.copies) {
            out += '\t';
            Fields fields = openRecord(writer);
            HitPlace place = placeOf(copy.hit);
            fields.text("volume", place.volume);
            fields.text("path", shownPath(place));
            fields.text("name", copy.hit.entry->name);
            if (copy.probable) fields.text("match", "probable");
            closeRecord(fields);
        }
    }
    for (const char* status : {"none", "unreadable"}) {
        bool headed = false;
        for (const LocalCopies& file : files) {
            if (std::string_view(copyStatus(file)) != status) continue;
            if (!headed) writePathRecord(writer, *status == 'n' ? "No copy in the catalog:" : "Not read:");
            headed = true;
            out += '\t';
            Fields fields = openRecord(writer);
            fields.text("file", file.path);
            if (!file.failure.empty()) fields.text("reason", file.failure);
            closeRecord(fields);
        }
    }
}

void writeCopiesCsv(RecordWriter& writer, const std::vector<LocalCopies>& files) {
    writeHeader(writer, "file,size,checksum,status,reason,match,volume,directory,archive,name");
    for (const LocalCopies& file : files) {
        size_t rows = std::max<size_t>(1, file.copies.size());
        for (size_t i = 0; i < rows; ++i) {
            Fields fields = openRecord(writer);
            fields.text("file", file.path);
            fields.number("size", file.size);
            fields.text("checksum", file.checksum);
            fields.text("status", copyStatus(file));
            fields.text("reason", file.failure);
            if (i < file.copies.size()) {
                writeCopyFields(fields, file.copies[i]);
            } else {
                for (const char* key : {"match", "volume", "directory", "archive", "name"}) fields.text(key, "");
            }
            closeRecord(fields);
        }
    }
}

}  // namespace

void writeCopies(ExportFormat format, const std::vector<LocalCopies>& files, ExportSink& sink) {
    RecordWriter writer{format, &sink};
    if (format == ExportFormat::text || format == ExportFormat::paths)
        return writeCopiesText(writer, files), writeEnd(writer);
    if (format == ExportFormat::csv) return writeCopiesCsv(writer, files), writeEnd(writer);
    writeHeader(writer, "");
    for (const LocalCopies& file : files) {
        Fields fields = openRecord(writer);
        fields.text("file", file.path);
        fields.number("size", file.size);
        fields.text("checksum", file.checksum);
        fields.text("status", copyStatus(file));
        if (!file.failure.empty()) fields.text("reason", file.failure);
        fields.separate("copies");
        sink.text += '[';
        bool first = true;
        for (const CopyHit& copy : file.copies) {
            if (!first) sink.text += ',';
            first = false;
            RecordWriter member{format, &sink};
            Fields m{member};
            writeCopyFields(m, copy);
            sink.text += '}';
        }
        sink.text += ']';
        closeRecord(fields);
    }
    writeEnd(writer);
}
