// Writing catalog records for other programs: CSV (RFC 4180, a header row,
// CR LF line ends), one JSON document, JSON Lines, or tab-separated text for
// people. Dates are ISO 8601 (YYYY-MM-DD), sizes whole bytes, texts the
// catalog's own UTF-8; in text, control characters are shown as "?". A CSV
// field that a spreadsheet would run as a formula is written as text. Bound
// for a terminal, every format shows control and bidirectional formatting
// characters as "?" so that nothing a name holds acts on the terminal.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_query.h"

// paths: one Linux-style path a record (see linux_path.h).
enum class ExportFormat { csv, json, jsonl, text, paths };

// "csv", "json", "jsonl", "text", "paths".
bool parseExportFormat(std::string_view text, ExportFormat* format);

// Where the records go: a file descriptor through a buffer, or (fd < 0)
// kept in text.
struct ExportSink {
    int fd = -1;
    std::string text;
    int error = 0;  // errno of the first failed write
    // The records go to a terminal: control and bidirectional formatting
    // characters are written as "?" in every format.
    bool terminal = false;
    // What ends a record of text, paths and jsonl: a line end, or NUL for
    // xargs -0.
    char recordEnd = '\n';
};
// A sink writing to fd, told whether fd is a terminal.
ExportSink sinkFor(int fd);
// Writes what is buffered once enough has gathered (always with force).
void flushSink(ExportSink& sink, bool force = false);
// Flushes everything; false when a write failed.
bool finishSink(ExportSink& sink);

// The fields of an entry record, in this order: kind ("file", "directory",
// "member" of an archive, or "volume"), volume, directory, archive, name,
// size (bytes; for a volume its free space; none for a subdirectory entry),
// date, comment. A volume record leaves directory, archive, name and date
// empty. A catalog with checksums adds checksum (hex), checksum_kind
// ("xxh3-128", or "xxh3-128-sample" when equal ones make only a probable
// copy) and unreadable (why a file has none).
struct RecordWriter {
    ExportFormat format = ExportFormat::csv;
    ExportSink* sink = nullptr;
    bool first = true;
    bool targets = false;  // a target column: some entry is a symbolic link
    // Taken once by beginRecords: whether the catalog has any, for the columns.
    bool media = false;
    bool checksums = false;
    // Entry records are made here before they join the sink's text.
    std::string scratch{};
    // The place of the last holder written: its entries follow one another.
    const CatalogNode* placeHolder = nullptr;
    bool placeInArchive = false;
    HitPlace place{};
};
void beginRecords(RecordWriter& writer);
void writeVolumeRecord(RecordWriter& writer, const CatalogNode* volume);
void writeEntryRecord(RecordWriter& writer, const CatalogHit& hit);
void endRecords(RecordWriter& writer);

// The catalog as records: each volume that passes the query's volume filter,
// followed by its matching entries (a text listing shows the entries only).
void exportCatalog(ExportFormat format, const CompiledQuery& compiled, ExportSink& sink);
// The hits as entry records.
void writeHits(ExportFormat format, const std::vector<CatalogHit>& hits, ExportSink& sink);
// One record per volume: volume, free, files, directories, members, bytes,
// comment (see VolumeSummary).
void writeVolumeList(ExportFormat format, ExportSink& sink);
// One record per group (JSON: name, size, count, total and its members), or
// in CSV one row per member with the group's number first. Groups found by
// content also give their checksum and match ("identical" or "probable").
void writeDuplicates(ExportFormat format, const std::vector<DuplicateGroup>& groups, ExportSink& sink,
                     bool byContent = false);

// What --has found: one record per file of the running system (path,
// size, checksum, status "copied", "none" or "unreadable", reason, copies);
// text lists each copied file with its copies, then those without one and
// those not read; CSV has a row per copy.
struct LocalCopies;
void writeCopies(ExportFormat format, const std::vector<LocalCopies>& files, ExportSink& sink);

// A text as it may go to a terminal: control characters (C0, DEL, C1) and
// bidirectional formatting as "?".
std::string shownText(std::string_view text);

// One text field as the format writes it (quoted for CSV, a JSON string,
// shown for text and for a terminal), for writers of other records.
std::string exportText(ExportFormat format, const ExportSink& sink, std::string_view text);
// "YYYY-MM-DD", or empty for a packed date that holds no date.
std::string isoDate(int16_t packed);
