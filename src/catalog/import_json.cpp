// The JSON lists: ncdu's export, rclone lsjson, Nelox's JSON Lines.
#include <simdjson.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string>

#include "catalog/list_import.h"
#include "platform/volume_entry.h"

namespace {
using simdjson::error_code;
namespace od = simdjson::ondemand;

// Where the reader is and what went wrong, for the line of a fault.
struct JsonReading {
    std::string_view text;  // the list as given
    // Whatever `at` points to lies at the same offset from here as in `text`, so a place in the
    // parsed bytes converts to a line of the list by subtraction.
    const char* base;       // its padded copy
    od::document* doc = nullptr;
    const char* at = nullptr;  // the start of the element being read
    ListImport& result;

    // Keeps the former place when the parser can't give one, as happens past the last token, so a
    // fault there still names the element last begun.
    void mark() {
        const char* here = nullptr;
        if (doc && doc->current_location().get(here) == simdjson::SUCCESS) at = here;
    }
    // Returns false so that a reader can end with "return r.fail(...)" or chain it after a
    // condition with ||. Before the first mark() the offset is 0, the start of the text.
    bool fail(const std::string& reason) {
        result.line = lineAt(text, at ? size_t(at - base) : 0);
        result.error = reason;
        return false;
    }
    // simdjson ends some messages with a full stop, which is dropped so that the joined reason
    // reads like the others.
    bool fail(error_code code, const char* what) {
        std::string why = simdjson::error_message(code);
        if (why.ends_with('.')) why.pop_back();
        return fail(std::string(what) + ": " + why);
    }
};

// The field's key as the text holds it; unescaped (copied) only when it
// holds an escape. Keys end at an unescaped quote, which stage 1 checked.
error_code fieldKey(od::field& field, std::string_view* key) {
    // raw() points just after the opening quote, and the scan stops at the closing quote or the
    // first backslash, whichever comes first.
    const char* raw = field.key().raw();
    const char* end = raw;
    while (*end != '"' && *end != '\\') ++end;
    if (*end == '"') {
        *key = {raw, size_t(end - raw)};
        return simdjson::SUCCESS;
    }
    return field.unescaped_key().get(*key);
}

// A string value; one without escapes is viewed where the text holds it
// (stage 1 has checked its bytes), others are unescaped.
error_code stringOf(od::value& value, std::string_view* text) {
    // The raw token runs up to the next token, so blanks before a comma or brace belong to it and
    // must go before the last character can be tested for a quote.
    std::string_view raw = value.raw_json_token();
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\n' || raw.back() == '\r'))
        raw.remove_suffix(1);
    // The size test keeps a lone quote from counting as both ends. Whatever fails here, a number
    // for example, goes to get_string, which reports the wrong type.
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"' && raw.find('\\') == std::string_view::npos) {
        *text = raw.substr(1, raw.size() - 2);
        return simdjson::SUCCESS;
    }
    return value.get_string().get(*text);
}

// Nothing but blanks after what was read.
bool atEnd(od::document& doc) {
    const char* here = nullptr;
    // With tokens left the parser gives a location; the error it gives instead after the last one
    // is the sign of the end.
    return doc.current_location().get(here) != simdjson::SUCCESS;
}

// ---- ncdu ----

struct NcduInfo {
    std::string_view name;  // in the parser's buffer, alive as long as the document
    double size = 0;
    // -1 stands for no time given; ncduEntry takes any negative value as none, while 0 is a real
    // time.
    int64_t mtime = -1;
    uint32_t mode = 0;
};

// Takes the keys in any order. One that matches no branch is left unread, and the loop steps over
// its value, so extra keys in an export do no harm.
bool readNcduInfo(JsonReading& r, od::value value, NcduInfo* info) {
    od::object object;
    if (auto e = value.get_object().get(object)) return r.fail(e, "an entry is no object");
    bool named = false;
    for (auto found : object) {
        od::field field;
        std::string_view key;
        if (auto e = std::move(found).get(field)) return r.fail(e, "damaged");
        if (auto e = fieldKey(field, &key)) return r.fail(e, "bad key");
        od::value v = field.value();
        error_code e = simdjson::SUCCESS;
        if (key == "name") {
            e = stringOf(v, &info->name);
            named = true;
        } else if (key == "asize") {
            // Read as an unsigned integer, so a negative or fractional size is refused instead of
            // being rounded into the double.
            uint64_t size = 0;
            e = v.get_uint64().get(size);
            info->size = double(size);
        } else if (key == "mtime") {
            e = v.get_int64().get(info->mtime);
        } else if (key == "mode") {
            uint64_t mode = 0;
            e = v.get_uint64().get(mode);
            info->mode = uint32_t(mode);
        }
        if (e) return r.fail(e, ("bad \"" + std::string(key) + "\"").c_str());
    }
    // Checked after the loop because the name may come after other keys. An empty name is refused
    // too, as it would give a path that ends in a separator.
    if (!named || info->name.empty()) return r.fail("an entry without a name");
    return true;
}

// The kind an ncdu mode (ncdu -e) names; a file where it names none.
EntryKind ncduKind(uint32_t mode, bool directory) {
    if (directory) return EntryKind::directory;
    EntryKind kind = entryKindOfMode(mode);
    // The shape in the list decides what is a directory: an object whose mode claims to be one is
    // still catalogued as a file, since it can have no children here.
    return kind == EntryKind::unknown || kind == EntryKind::directory ? EntryKind::file : kind;
}

ListedEntry ncduEntry(const NcduInfo& info, bool directory) {
    ListedEntry entry;
    entry.name = storedEntryName(info.name);
    // With neither a mode nor a time the entry tells too little, so the kind stays unknown, even
    // for a directory. A time alone is enough: mode 0 with mtime 0 goes on to ncduKind.
    entry.kind = info.mode || info.mtime >= 0 ? ncduKind(info.mode, directory) : EntryKind::unknown;
    // A link holds nothing, as a reading catalogues it (ncdu gives its target's length).
    entry.size = directory ? -1 : entry.kind == EntryKind::link ? 0 : info.size;
    // The name must be stored before this point, since the attributes are worked out from it as
    // well as from the mode.
    entry.date = info.mtime >= 0 ? int16_t(dosDateOf(info.mtime)) : 0;
    entry.attr = listedAttributes(directory, info.mode, entry.name);
    entry.hasTime = info.mtime >= 0;
    entry.seconds = std::max<int64_t>(info.mtime, 0);
    return entry;
}

// Paths are built by joining names, so a name that holds a separator would pass for more than one
// level.
bool slashFree(JsonReading& r, std::string_view name) {
    return name.find('/') == std::string_view::npos || r.fail("a name holds \"/\"");
}

// A directory: [info, child, child...]; children are objects (files) or
// arrays (directories). The root's own entry is the volume.
bool readNcduDirectory(JsonReading& r, ListedVolume& volume, od::array dir, const std::string& parent, bool root) {
    bool first = true;
    // Stays empty for the root, so its children hang directly below the volume: a directory "a"
    // gets the path "\a", and "b" inside it "\a\b".
    std::string path = parent;
    // The pointer is kept while subdirectories are added to the same volume, so it relies on
    // holders staying where they are as the volume grows.
    ListedHolder* files = nullptr;  // looked up at the first file
    for (auto element : dir) {
        // Marked before the element is read, so that a fault inside it is reported at its start. A
        // nested call moves the mark on, and the next round sets it again.
        r.mark();
        od::value value;
        if (auto e = element.get(value)) return r.fail(e, "damaged");
        if (first) {
            first = false;
            NcduInfo info;
            if (!readNcduInfo(r, value, &info)) return false;
            // The root's info must still be well formed, but it is not added. Leaving before
            // slashFree matters, because ncdu names the root by its full path, such as "/home".
            if (root) continue;
            if (!slashFree(r, info.name)) return false;
            ListedEntry entry = ncduEntry(info, true);
            // Built from the stored form of the name, so that the children's parent matches the
            // directory as added, and before the entry is moved away below.
            path = parent + "\\" + entry.name;
            if (!addDirectory(volume, parent, std::move(entry))) return r.fail("a directory listed twice");
            continue;
        }
        od::json_type type;
        if (auto e = value.type().get(type)) return r.fail(e, "damaged");
        // Asking for the type consumes nothing, so the value can still be read as an array here or
        // as an object below.
        if (type == od::json_type::array) {
            od::array sub;
            if (auto e = value.get_array().get(sub)) return r.fail(e, "damaged");
            if (!readNcduDirectory(r, volume, sub, path, false)) return false;
            continue;
        }
        NcduInfo info;
        if (!readNcduInfo(r, value, &info) || !slashFree(r, info.name)) return false;
        if (!files) files = &holderFor(volume, path);
        addEntry(volume, *files, ncduEntry(info, false));
    }
    // Still set only when the array was empty, so no info object was found.
    if (first) return r.fail("a directory without its own entry");
    return true;
}

// The export is an array of major version, minor version, metadata and root directory. Elements 1
// and 2 are passed over unread, as is anything after the root. The result must already hold a
// volume, which takes the entries.
bool readNcdu(JsonReading& r) {
    od::array top;
    if (auto e = r.doc->get_array().get(top)) return r.fail(e, "not an ncdu export");
    int index = 0;
    for (auto element : top) {
        r.mark();
        od::value value;
        if (auto e = element.get(value)) return r.fail(e, "damaged");
        if (index == 0) {
            int64_t major = 0;
            // A failed read and a wrong version get the same message: either way the list is not
            // one this reader knows.
            if (value.get_int64().get(major) || major != 1) return r.fail("not an ncdu export (version 1 expected)");
        } else if (index == 3) {
            od::array root;
            if (auto e = value.get_array().get(root)) return r.fail(e, "no directory in the export");
            if (!readNcduDirectory(r, r.result.volumes[0], root, "", true)) return false;
        }
        ++index;
    }
    // The loop also ends without a fault on a short array such as [1, 2, {}], which stops at index
    // 3 with no root read.
    if (index < 4) return r.fail("not an ncdu export (no directory)");
    return true;
}

// ---- rclone ----

// Hash names are rclone's own (md5, sha1, dropbox ...): lower-case letters
// and digits; values hexadecimal, empty where the remote has none.
bool readRcloneHashes(JsonReading& r, od::value value, std::vector<DetailField>* checksums) {
    od::object object;
    if (auto e = value.get_object().get(object)) return r.fail(e, "bad \"Hashes\"");
    for (auto found : object) {
        od::field field;
        std::string_view name, hex;
        if (auto e = std::move(found).get(field)) return r.fail(e, "damaged");
        if (auto e = fieldKey(field, &name)) return r.fail(e, "bad key");
        if (auto e = field.value().get_string().get(hex)) return r.fail(e, "bad \"Hashes\"");
        auto nameChar = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
        auto hexChar = [](char c) { return (c >= 'a' && c <= 'f') || (c >= '0' && c <= '9'); };
        // Values are compared in lower case, so "AB12" is kept as "ab12"; names get no such
        // leniency, and "MD5" is refused.
        std::string lower(hex);
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (name.empty() || !std::all_of(name.begin(), name.end(), nameChar) ||
            !std::all_of(lower.begin(), lower.end(), hexChar))
            return r.fail("bad hash \"" + std::string(name) + "\"");
        // An empty value passes the tests above, since all_of holds for no characters, and is left
        // out instead of being kept as a blank checksum.
        if (!lower.empty()) checksums->push_back({std::string(name), lower});
    }
    // Sorted by name, so the order does not depend on how the list happened to write its keys.
    std::sort(checksums->begin(), checksums->end(),
              [](const DetailField& a, const DetailField& b) { return a.field < b.field; });
    return true;
}

// Collects all fields first and judges them afterwards, because "IsDir", which decides how size
// and hashes are treated, may come after them.
bool readRcloneEntry(JsonReading& r, od::value value) {
    od::object object;
    if (auto e = value.get_object().get(object)) return r.fail(e, "an entry is no object");
    std::string path, modTime;
    int64_t size = 0;
    bool directory = false, hasPath = false;
    ListedEntry entry;
    for (auto found : object) {
        od::field field;
        std::string_view key, text;
        if (auto e = std::move(found).get(field)) return r.fail(e, "damaged");
        if (auto e = fieldKey(field, &key)) return r.fail(e, "bad key");
        od::value v = field.value();
        error_code e = simdjson::SUCCESS;
        if (key == "Path") {
            e = v.get_string().get(text);
            path = text;
            hasPath = true;
        } else if (key == "Size") {
            e = v.get_int64().get(size);
        } else if (key == "ModTime") {
            e = v.get_string().get(text);
            modTime = text;
        } else if (key == "IsDir") {
            e = v.get_bool().get(directory);
        } else if (key == "Hashes") {
            // The hash reader has already recorded its fault, so this returns at once instead of
            // overwriting it with the general message below.
            if (!readRcloneHashes(r, v, &entry.checksums)) return false;
        }
        if (e) return r.fail(e, ("bad \"" + std::string(key) + "\"").c_str());
    }
    std::string holder;
    // Splits the path into the holding directory and the entry's own name, which the attributes
    // below depend on.
    if (!hasPath || !splitListedPath(path, &holder, &entry.name)) return r.fail("bad \"Path\" '" + path + "'");
    ListedTime time;
    if (!modTime.empty() && !parseListedTime(modTime, &time)) return r.fail("bad \"ModTime\" '" + modTime + "'");
    entry.date = modTime.empty() ? 0 : int16_t(dosDateOf(time.seconds));
    entry.attr = listedAttributes(directory, 0, entry.name);
    // Kind and time are set together: without a "ModTime" the entry keeps its default kind and
    // counts as having no time.
    if (!modTime.empty()) {
        entry.kind = directory ? EntryKind::directory : EntryKind::file;
        entry.hasTime = true;
        entry.seconds = time.seconds;
        entry.nanos = time.nanos;
    }
    ListedVolume& volume = r.result.volumes[0];
    if (directory) {
        entry.size = -1;
        // Hashes describe a file's content, so any given for a directory are dropped before it is
        // added.
        entry.checksums.clear();
        if (!addDirectory(volume, holder, entry)) return r.fail("a directory listed twice");
        return true;
    }
    // rclone writes -1 for a size it does not know. Directories carry it too, but they have
    // returned by now.
    if (size < 0) return r.fail("a file without a size");
    entry.size = double(size);
    addEntry(volume, holderFor(volume, holder), entry);
    return true;
}

bool readRclone(JsonReading& r) {
    od::array top;
    if (auto e = r.doc->get_array().get(top)) return r.fail(e, "not an rclone lsjson list");
    for (auto element : top) {
        r.mark();
        od::value value;
        if (auto e = element.get(value)) return r.fail(e, "damaged");
        if (!readRcloneEntry(r, value)) return false;
    }
    return true;
}

// The whole text as one document; read decides what it holds. A text
// without the parser's padding after it is copied.
void readDocument(std::string_view text, size_t readable, ListImport& result, bool (*read)(JsonReading&)) {
    simdjson::padded_string copy;
    simdjson::padded_string_view padded(text.data(), text.size(), text.size() + readable);
    // simdjson reads in blocks past the end of the text and needs that many readable bytes there.
    // The copy is declared first so that it outlives the view, parser and document that use it.
    if (readable < simdjson::SIMDJSON_PADDING) {
        copy = simdjson::padded_string(text);
        padded = copy;
    }
    od::parser parser;
    od::document doc;
    // The base is taken after a possible copy. Taken from the given text instead, it would make
    // the offsets of faults meaningless.
    JsonReading r{text, padded.data(), nullptr, nullptr, result};
    if (auto e = parser.iterate(padded).get(doc)) {
        r.fail(e, "not JSON");
        return;
    }
    // Set once parsing has begun, since mark() asks the document for its place. A fault before
    // this is reported at the start of the text.
    r.doc = &doc;
    if (!read(r)) return;
    if (!atEnd(doc)) {
        // Marks the first token after the list, so that the fault names its line and not that of
        // the last entry.
        r.mark();
        r.fail("more after the list");
    }
}

// ---- JSON Lines of an export ----

bool readExportLine(JsonReading& r) {
    od::object object;
    if (auto e = r.doc->get_object().get(object)) return r.fail(e, "a record is no object");
    ExportRecord record;
    std::string kind, volume, directory, archive, name, date, comment, target;  // views die with the next field
    for (auto found : object) {
        od::field field;
        std::string_view key, text;
        if (auto e = std::move(found).get(field)) return r.fail(e, "damaged");
        if (auto e = fieldKey(field, &key)) return r.fail(e, "bad key");
        od::value v = field.value();
        bool null = false;
        if (auto e = v.is_null().get(null)) return r.fail(e, "damaged");
        // A null counts as an absent field, so {"size": null} leaves hasSize unset.
        if (null) continue;
        error_code e = simdjson::SUCCESS;
        if (key == "size") {
            e = v.get_double().get(record.size);
            record.hasSize = true;
        } else if (key == "kind" || key == "volume" || key == "directory" || key == "archive" || key == "name" ||
                   key == "date" || key == "comment" || key == "target") {
            e = v.get_string().get(text);
            std::string& to = key == "kind"        ? kind
                              : key == "volume"    ? volume
                              : key == "directory" ? directory
                              : key == "archive"   ? archive
                              : key == "name"      ? name
                              : key == "date"      ? date
                              : key == "target"    ? target
                                                   : comment;
            to = text;
            // A comment given as "" still counts as present here, unlike in the CSV, where an
            // empty field means none.
            if (key == "comment") record.hasComment = true;
        }
        if (e) return r.fail(e, ("bad \"" + std::string(key) + "\"").c_str());
    }
    record.kind = kind;
    record.volume = volume;
    record.directory = directory;
    record.archive = archive;
    record.name = name;
    record.date = date;
    record.comment = comment;
    record.target = target;
    std::string why = addExportRecord(r.result, record);
    return why.empty() || r.fail(why);
}
}  // namespace

// `readable` is how many bytes after the end of the text the caller guarantees may be read; 0 is
// valid and leads to a copy.
void importNcdu(std::string_view text, ListImport& result, size_t readable) {
    readDocument(text, readable, result, readNcdu);
}

void importRclone(std::string_view text, ListImport& result, size_t readable) {
    readDocument(text, readable, result, readRclone);
}

// Parses each line as a document of its own and stops at the first bad one; the records before it
// stay in the result.
void importJsonLines(std::string_view text, ListImport& result) {
    od::parser parser;
    std::string buffer;
    int64_t line = 0;
    while (!text.empty()) {
        // Counted before blank lines are skipped, so the number matches the line in the file.
        ++line;
        size_t end = text.find('\n');
        std::string_view record = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (record.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        buffer.assign(record);
        // The room for padding is added after the record, whose own length goes to the parser
        // separately. This may move the buffer, so its address is taken afterwards.
        buffer.resize(record.size() + simdjson::SIMDJSON_PADDING);
        od::document doc;
        JsonReading r{record, buffer.data(), nullptr, nullptr, result};
        bool read = false;
        if (auto e = parser.iterate(buffer.data(), record.size(), buffer.size()).get(doc))
            r.fail(e, "not JSON");
        else {
            r.doc = &doc;
            read = readExportLine(r) && (atEnd(doc) || r.fail("more after the record"));
        }
        if (!read) {
            // fail() counted lines within this one record, so its number is replaced by the line
            // in the whole list.
            result.line = line;
            return;
        }
    }
}
