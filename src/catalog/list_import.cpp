#include "catalog/list_import.h"

#include <algorithm>

#include "catalog/catalog_query.h"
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
ListedVolume* volumeNamed(ListImport& result, std::string_view name) {
    for (ListedVolume& volume : result.volumes)
        if (volume.name == name) return &volume;
    return nullptr;
}

// "" or a date of the export's form; false for anything else.
bool exportDate(std::string_view text, int16_t* packed) {
    *packed = 0;
    if (text.empty()) return true;
    int32_t value = 0;
    if (text.size() != 10 || !parseDateFilter(text, &value) || value <= 0 || value >= 65536) return false;
    *packed = int16_t(uint16_t(value));
    return true;
}
}  // namespace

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
    if (!exportDate(r.date, &entry.date)) return "bad date '" + std::string(r.date) + "'";
    if (r.hasComment) entry.comment = std::string(r.comment);
    if (r.kind == "directory") {
        entry.size = -1;
        entry.attr = listedAttributes(true, 0, r.name);
        if (!addDirectory(*volume, directory, std::move(entry))) return "directory listed twice";
        return "";
    }
    if (!r.hasSize || r.size < 0) return "a " + std::string(r.kind) + " without a size";
    entry.size = r.size;
    if (r.kind == "file") {
        entry.attr = listedAttributes(false, 0, r.name);
        addEntry(*volume, holderFor(*volume, directory), entry);
        return "";
    }
    if (r.kind != "member") return "unknown kind '" + std::string(r.kind) + "'";
    if (r.archive.empty()) return "a member without its archive";
    std::string path = std::string(directory) + "\\" + std::string(r.archive);
    addEntry(*volume, holderFor(*volume, path, true), entry);
    return "";
}
