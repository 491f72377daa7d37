// Lists made by other tools, and Nelox's own exports, read as volumes:
//   ncdu    ncdu's JSON export (ncdu -o FILE, or ncdu -e -o FILE for times
//           and modes)
//   rclone  rclone lsjson -R (sizes, times, and with --hash the hashes,
//           kept as checksums named by their algorithm: md5, sha1, ...)
//   find    find DIR -mindepth 1 -printf '%y\t%s\t%T@\t%P\n' (or \0 in
//           place of \n): type, size, modification time, path below DIR
//   csv     --export csv
//   jsonl   --export jsonl
// A list is read whole before anything changes: the first fault ends the
// reading with its line and reason.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/volume_builder.h"

enum class ListFormat { ncdu, rclone, find, csv, jsonl };
bool parseListFormat(std::string_view text, ListFormat* format);
// The lists that carry volume names of their own (csv, jsonl).
inline bool listNamesVolumes(ListFormat format) { return format == ListFormat::csv || format == ListFormat::jsonl; }

struct ListImport {
    // One unnamed volume for ncdu, rclone and find; those listed in csv
    // and jsonl, in their order.
    std::vector<ListedVolume> volumes;
    int64_t line = 0;   // where the fault is (1 for the first line)
    std::string error;  // empty: read
    bool ok() const { return error.empty(); }
};

// Reads the list's whole text. readable: how many bytes after the text may
// be read (not used); the JSON readers copy a text with fewer than 64.
ListImport importList(ListFormat format, std::string_view text, size_t readable = 0);

// The readers of each kind of list.
void importNcdu(std::string_view text, ListImport& result, size_t readable = 0);
void importRclone(std::string_view text, ListImport& result, size_t readable = 0);
void importJsonLines(std::string_view text, ListImport& result);
void importFindList(std::string_view text, ListImport& result);
void importCsv(std::string_view text, ListImport& result);

// Shared by the readers.
// The line (from 1) that the byte at offset lies on.
int64_t lineAt(std::string_view text, size_t offset);
// A record of an export (csv or jsonl) added to the volumes; a reason on
// error, else empty.
struct ExportRecord {
    std::string_view kind, volume, directory, archive, name;
    bool hasSize = false;
    double size = 0;
    std::string_view date;
    bool hasComment = false;
    std::string_view comment;
    std::string_view target;  // a link's
};
std::string addExportRecord(ListImport& result, const ExportRecord& record);
// An ISO 8601 date-time with seconds, an optional fraction and a zone ("Z"
// or "+01:00"), as the exports and rclone write it: the time since 1970 UTC
// and the day as written, packed as the catalog holds it (clamped to 1980 -
// 2107). False for anything else.
struct ListedTime {
    int64_t seconds = 0;
    uint32_t nanos = 0;
    int16_t day = 0;
};
bool parseListedTime(std::string_view text, ListedTime* time);
// A path below the listed root, "/" between its parts, as a catalog
// holder path and a name: "a/b/c.txt" -> "\a\b", "c.txt". Names are stored
// as a reading stores them. False for an empty part or "." or "..".
bool splitListedPath(std::string_view path, std::string* holder, std::string* name);
