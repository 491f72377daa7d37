#include "catalog/list_import.h"

#include <algorithm>

#include "catalog/catalog_query.h"
#include "catalog/entry_details.h"
#include "platform/volume_entry.h"

bool parseListFormat(std::string_view text, ListFormat* format) {
    static constexpr std::pair<std::string_view, ListFormat> names[] = {
        {"ncdu", ListFormat::ncdu}, {"rclone", ListFormat::rclone}, {"find", ListFormat::find},
        {"csv", ListFormat::csv},   {"jsonl", ListFormat::jsonl},
    };
    for (auto [name, value] : names)
        if (name == text) {
            *format = value;
            return true;
        }
    return false;
}

ListImport importList(ListFormat format, std::string_view text, size_t readable) {
    ListImport result;
    if (!listNamesVolumes(format)) result.volumes.emplace_back();
    switch (format) {
        case ListFormat::ncdu:
            importNcdu(text, result, readable);
            break;
        case ListFormat::rclone:
            importRclone(text, result, readable);
            break;
        case ListFormat::find:
            importFindList(text, result);
            break;
        case ListFormat::csv:
            importCsv(text, result);
            break;
        case ListFormat::jsonl:
            importJsonLines(text, result);
            break;
    }
    if (result.ok() && listNamesVolumes(format) && result.volumes.empty()) {
        result.line = lineAt(text, text.size());
        result.error = "no volume record";
    }
    return result;
}

int64_t lineAt(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    return 1 + std::count(text.begin(), text.begin() + ptrdiff_t(offset), '\n');
}

bool splitListedPath(std::string_view path, std::string* holder, std::string* name) {
    holder->clear();
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) {
            *name = storedEntryName(part);
            return true;
        }
        (*holder += '\\') += storedEntryName(part);
        path.remove_prefix(slash + 1);
    }
    return false;
}

namespace {
// Digits at text[at..at+n) as a number; false unless all are digits.
bool digitsAt(std::string_view text, size_t at, size_t n, int64_t* value) {
    if (at + n > text.size()) return false;
    *value = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        *value = *value * 10 + (text[i] - '0');
    }
    return true;
}

bool leapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int64_t daysInMonthOf(int64_t year, int64_t month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yearOfEra = y - era * 400;
    int64_t dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int16_t clampedDay(int64_t year, int64_t month, int64_t day) {
    if (year < 1980) return int16_t((1 << 5) | 1);
    if (year > 2107) return int16_t(uint16_t((127 << 9) | (12 << 5) | 31));
    return int16_t(uint16_t(((year - 1980) << 9) | (month << 5) | day));
}

ListedVolume* volumeNamed(ListImport& result, std::string_view name) {
    for (ListedVolume& volume : result.volumes)
        if (volume.name == name) return &volume;
    return nullptr;
}

// "", a date or a date-time of the export's form; false for anything else.
// A date-time is noted as the entry's time.
bool exportDate(std::string_view text, ListedEntry* entry) {
    entry->date = 0;
    if (text.empty()) return true;
    if (text.size() > 10) {
        ListedTime time;
        if (!parseListedTime(text, &time)) return false;
        entry->date = time.day;
        entry->hasTime = true;
        entry->seconds = time.seconds;
        entry->nanos = time.nanos;
        return true;
    }
    int32_t value = 0;
    if (text.size() != 10 || !parseDateFilter(text, &value) || value <= 0 || value >= 65536) return false;
    entry->date = int16_t(uint16_t(value));
    return true;
}

// The kinds of an export that are catalogued as files, and what they are.
bool fileLikeKind(std::string_view name, EntryKind* kind) {
    for (EntryKind k : {EntryKind::file, EntryKind::link, EntryKind::device, EntryKind::fifo, EntryKind::socket})
        if (name == entryKindName(k)) {
            *kind = k;
            return true;
        }
    return false;
}
}  // namespace

bool parseListedTime(std::string_view text, ListedTime* time) {
    size_t at = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    size_t dash = text.find('-', at);
    // Years as the exports write them (0999, 2026, +10000, -0001) or as
    // strftime does (999, 10000), as far as 64-bit seconds reach.
    if (dash == std::string_view::npos || dash == at || dash - at > 12) return false;
    int64_t year, month, day, hour, minute, second;
    if (!digitsAt(text, at, dash - at, &year)) return false;
    if (at == 1 && text[0] == '-') year = -year;
    std::string_view rest = text.substr(dash);
    if (rest.size() < 15 || rest[0] != '-' || rest[3] != '-' || rest[6] != 'T' || rest[9] != ':' || rest[12] != ':' ||
        !digitsAt(rest, 1, 2, &month) || !digitsAt(rest, 4, 2, &day) || !digitsAt(rest, 7, 2, &hour) ||
        !digitsAt(rest, 10, 2, &minute) || !digitsAt(rest, 13, 2, &second))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonthOf(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return false;
    rest.remove_prefix(15);
    uint32_t nanos = 0;
    if (!rest.empty() && rest[0] == '.') {
        size_t n = 1;
        for (uint32_t scale = 100'000'000; n < rest.size() && rest[n] >= '0' && rest[n] <= '9'; ++n, scale /= 10)
            nanos += uint32_t(rest[n] - '0') * scale;
        if (n == 1) return false;
        rest.remove_prefix(n);
    }
    int64_t offset = 0;
    if (rest == "Z") {
        offset = 0;
    } else {
        int64_t zoneHour, zoneMinute;
        if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':' ||
            !digitsAt(rest, 1, 2, &zoneHour) || !digitsAt(rest, 4, 2, &zoneMinute) || zoneHour > 23 || zoneMinute > 59)
            return false;
        offset = (zoneHour * 60 + zoneMinute) * 60 * (rest[0] == '-' ? -1 : 1);
    }
    // Counted from the day's end before 1970, so that the first second of
    // the range is reached without passing it.
    int64_t days = daysFromCivil(year, month, day), inDay = hour * 3600 + minute * 60 + second - offset, seconds;
    if (days < 0) ++days, inDay -= 86400;
    if (__builtin_mul_overflow(days, int64_t(86400), &seconds) || __builtin_add_overflow(seconds, inDay, &seconds))
        return false;
    time->seconds = seconds;
    time->nanos = nanos;
    time->day = clampedDay(year, month, day);
    return true;
}

std::string addExportRecord(ListImport& result, const ExportRecord& r) {
    if (r.volume.empty()) return "no volume name";
    if (r.kind == "volume") {
        if (volumeNamed(result, r.volume)) return "volume " + std::string(r.volume) + " listed twice";
        ListedVolume& volume = result.volumes.emplace_back();
        volume.name = r.volume;
        volume.freeBytes = r.hasSize ? r.size : 0;
        if (r.hasComment) volume.comment = std::string(r.comment);
        return "";
    }
    ListedVolume* volume = volumeNamed(result, r.volume);
    if (!volume) return "an entry of volume " + std::string(r.volume) + " before its volume record";
    if (!r.directory.starts_with('\\')) return "a directory that does not begin with \\";
    if (r.name.empty()) return "an entry without a name";
    std::string_view directory = r.directory == "\\" ? std::string_view() : r.directory;
    ListedEntry entry;
    entry.name = r.name;
    if (!exportDate(r.date, &entry)) return "bad date '" + std::string(r.date) + "'";
    if (r.hasComment) entry.comment = std::string(r.comment);
    if (r.kind == "directory") {
        entry.size = -1;
        entry.attr = listedAttributes(true, 0, r.name);
        if (entry.hasTime) entry.kind = EntryKind::directory;
        if (!addDirectory(*volume, directory, std::move(entry))) return "directory listed twice";
        return "";
    }
    if (!r.hasSize || r.size < 0) return "a " + std::string(r.kind) + " without a size";
    entry.size = r.size;
    EntryKind kind = EntryKind::unknown;
    if (fileLikeKind(r.kind, &kind)) {
        entry.attr = listedAttributes(false, 0, r.name);
        if (entry.hasTime || kind != EntryKind::file) entry.kind = kind;
        if (kind == EntryKind::link) entry.target = r.target;
        addEntry(*volume, holderFor(*volume, directory), entry);
        return "";
    }
    if (r.kind != "member") return "unknown kind '" + std::string(r.kind) + "'";
    if (entry.hasTime) entry.kind = EntryKind::file;
    if (r.archive.empty()) return "a member without its archive";
    std::string path = std::string(directory) + "\\" + std::string(r.archive);
    addEntry(*volume, holderFor(*volume, path, true), entry);
    return "";
}
