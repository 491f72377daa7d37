// Office documents' title, author and page count: ODF keeps them in
// meta.xml, OOXML in docProps/core.xml (and the pages in docProps/app.xml).
// The document is a zip; libarchive reads its central directory from the
// mapped bytes and unpacks only those members, at most metaBytes of each.
#include <archive.h>
#include <archive_entry.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "platform/media_parsers.h"

namespace {

// 1048576 bytes. The limit is tested before each read of up to 16384 bytes, so a text can end up
// to 16383 bytes beyond it.
constexpr size_t metaBytes = 1 << 20;

// One member to look for, by its full path inside the zip. The text starts empty, and readMembers
// takes a text that is no longer empty as a sign that the member has been read.
struct Wanted {
    const char* path;
    std::string text;
};

// The members named in wanted, read into their texts; false when the zip
// could not be read at all.
bool readMembers(const unsigned char* data, size_t size, Wanted* wanted, size_t count) {
    archive* a = archive_read_new();
    archive_read_support_format_zip_seekable(a);
    bool ok = archive_read_open_memory(a, data, size) == ARCHIVE_OK;
    archive_entry* entry;
    size_t found = 0;
    // The walk stops once count members are found, so the entries after them are not visited. A
    // wanted member that is missing only leaves its text empty; the result stays true.
    while (ok && found < count && archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        const char* path = archive_entry_pathname(entry);
        for (size_t i = 0; path && i < count; ++i) {
            // A second entry of the same name is passed over once the first gave text, so it is
            // neither appended nor put in its place.
            if (std::strcmp(path, wanted[i].path) != 0 || !wanted[i].text.empty()) continue;
            char buffer[16384];
            la_ssize_t n;
            // Both the end of the member and a read error give n <= 0, so a damaged member keeps
            // what was unpacked before the damage.
            while (wanted[i].text.size() < metaBytes && (n = archive_read_data(a, buffer, sizeof buffer)) > 0)
                wanted[i].text.append(buffer, size_t(n));
            ++found;
        }
    }
    archive_read_free(a);
    return ok;
}

// Appends code point c in one to four bytes. Zero, surrogates and values above 0x10ffff add
// nothing, which keeps them out of the UTF-8 text. For 0xe9 the second branch gives 0xc3 0xa9.
void appendUtf8(std::string& out, unsigned long c) {
    if (c == 0 || c > 0x10ffff || (c >= 0xd800 && c < 0xe000)) return;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

// XML character data with its entities and character references decoded;
// an unknown entity stays as it is.
std::string xmlText(std::string_view raw) {
    static constexpr std::pair<std::string_view, char> named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        size_t semi = raw[i] == '&' ? raw.find(';', i) : std::string_view::npos;
        // The longest useful reference, "&#x10FFFF;", has its semicolon 9 places after the
        // ampersand. A semicolon farther off than 10 belongs to later text, and the ampersand is
        // kept as a plain character.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += raw[i];
            continue;
        }
        std::string_view name = raw.substr(i + 1, semi - i - 1);
        bool done = false;
        if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            // strtoul needs a terminated string, which a view into raw does not give.
            std::string digits(name.substr(hex ? 2 : 1));
            char* end = nullptr;
            unsigned long c = digits.empty() ? 0 : std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            // The whole of the digits must have been used: "&#12a;" stops at the "a" and stays as
            // written. "&#0;" passes this test and disappears, since appendUtf8 adds nothing for
            // it.
            if (end && *end == '\0') {
                appendUtf8(out, c);
                done = true;
            }
        }
        for (const auto& [n, c] : named)
            if (!done && name == n) {
                out += c;
                done = true;
            }
        if (!done) {
            out += raw[i];
            continue;
        }
        // The loop's own increment steps past the semicolon. Decoded characters are not looked at
        // again, so "&amp;lt;" becomes "&lt;" and not "<".
        i = semi;
    }
    return out;
}

// The text of the first element named tag ("dc:title"); empty when none.
std::string elementText(std::string_view xml, std::string_view tag) {
    std::string open = "<" + std::string(tag);
    for (size_t at = xml.find(open); at != std::string_view::npos; at = xml.find(open, at + 1)) {
        size_t after = at + open.size();
        // The find matches a mere prefix, so the next character must end the name; otherwise
        // "<dc:titles>" would pass for "<dc:title>".
        if (after >= xml.size() || (xml[after] != '>' && xml[after] != ' ' && xml[after] != '/')) continue;
        size_t end = xml.find('>', after);
        // A self-closed element has no text, and without this test the search for the closing tag
        // would run on into later elements.
        if (end == std::string_view::npos || xml[end - 1] == '/') return {};
        size_t close = xml.find("</" + std::string(tag) + ">", end);
        if (close == std::string_view::npos) return {};
        // For "<Pages>12</Pages>" end is 6 and close is 9, so two characters from position 7 are
        // taken.
        return xmlText(xml.substr(end + 1, close - end - 1));
    }
    return {};
}

// The value of attribute name ("meta:page-count=") in the first element tag.
std::string attributeOf(std::string_view xml, std::string_view tag, std::string_view name) {
    size_t at = xml.find("<" + std::string(tag));
    if (at == std::string_view::npos) return {};
    size_t end = xml.find('>', at);
    // The view ends at the tag's own ">", so an attribute of the same name in a later element
    // cannot be picked up.
    std::string_view element = xml.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    size_t attr = element.find(std::string(name) + "=\"");
    if (attr == std::string_view::npos) return {};
    // The 2 skips the equals sign and the opening quote. A value without its closing quote counts
    // as absent.
    size_t start = attr + name.size() + 2, stop = element.find('"', start);
    return stop == std::string_view::npos ? std::string() : xmlText(element.substr(start, stop - start));
}

}  // namespace

void readOfficeDetails(const unsigned char* data, size_t size, std::string_view mime, MediaDetails& details) {
    bool odf = mime.starts_with("application/vnd.oasis.opendocument");
    // Whatever lacks the ODF prefix is handled as OOXML, so call this only for types that
    // isOfficeType accepts. ODF needs one member, and the count passed below keeps the second
    // entry out of the search.
    Wanted wanted[2] = {{odf ? "meta.xml" : "docProps/core.xml", {}}, {odf ? "" : "docProps/app.xml", {}}};
    if (!readMembers(data, size, wanted, odf ? 1 : 2)) {
        details.refusal = "the document could not be read";
        return;
    }
    const std::string& meta = wanted[0].text;
    details.set(media_key::title, elementText(meta, "dc:title"));
    std::string author = elementText(meta, "dc:creator");
    // In ODF dc:creator names whoever last changed the document; the initial creator is used only
    // when that is missing.
    details.set(media_key::author, author.empty() ? elementText(meta, "meta:initial-creator") : author);
    details.set(media_key::pages, odf ? attributeOf(meta, "meta:document-statistic", "meta:page-count")
                                      : elementText(wanted[1].text, "Pages"));
}

// Prefixes cover the text, spreadsheet and presentation types of both families alike. The ODF
// prefix must stay the same as the one in readOfficeDetails, which chooses the members by it.
bool isOfficeType(std::string_view mime) {
    return mime.starts_with("application/vnd.oasis.opendocument") ||
           mime.starts_with("application/vnd.openxmlformats-officedocument");
}
