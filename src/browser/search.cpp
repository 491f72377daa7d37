#include "browser/search.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "screen/keyboard.h"
#include "screen/console.h"
#include "screen/line_editor.h"
#include "base/text.h"
#include "base/wildcard.h"

int lastSearchKind = 0;
std::string searchText;
std::string freeSpaceText;
double freeSpaceWanted = 0;

namespace {

void waitForEsc() {
    while (getKey() != 27) {
    }
}

const char* searchWord(int kind) {
    switch (kind) {
    case 'F': return "filenames";
    case 'C': return "comments";
    case 'S': return "free space";
    default: return "nothing";
    }
}

// Upper-cases a-z without cutting, into a buffer kept between calls.
std::string_view upperInto(std::string& buffer, std::string_view text) {
    buffer.assign(text);
    upperCaseInPlace(buffer);
    return buffer;
}

bool entryMatches(const CatalogNode* node, int kind, std::string& buffer) {
    switch (kind) {
    case 'F': return matchesPattern(upperInto(buffer, node->name));
    case 'C':
        return node->comment && !searchText.empty() &&
               upperInto(buffer, *node->comment).find(searchText) != std::string_view::npos;
    default:
        return (node->attr & (attrVolume | attrDirectory)) && node->size > freeSpaceWanted;
    }
}

std::string wholeNumber(double value) {
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

size_t skipDigits(const std::string& text, size_t at) {
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at;
}

}  // namespace

bool parseFreeSpace(const std::string& text, double& value) {
    size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    size_t start = at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    size_t digits = skipDigits(text, at);
    if (digits == at) return false;
    at = digits;
    if (at < text.size() && text[at] == '.') {
        digits = skipDigits(text, at + 1);
        if (digits == at + 1) return false;
        at = digits;
    }
    if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
        size_t exp = at + 1;
        if (exp < text.size() && (text[exp] == '+' || text[exp] == '-')) ++exp;
        digits = skipDigits(text, exp);
        if (digits == exp) return false;
        at = digits;
    }
    if (at != text.size()) return false;
    value = std::strtod(text.c_str() + start, nullptr);
    return true;
}

int searchFrom(EntryList& list, int start, int kind) {
    lastSearchKind = kind;
    int n = list.count();
    if (searchText.empty() && freeSpaceText.empty()) return start;
    if (kind == 'S') searchText = freeSpaceText;
    menuLine(1, 23, std::string("searching ") + searchWord(kind) + " for: " + searchText);
    menuLine(1, 24, "");
    if (kind != 'F' && kind != 'C' && kind != 'S') return start;
    matchPattern = searchText;
    std::string buffer;
    int i = start < 0 ? 0 : start;
    do {
        ++i;
    } while (i <= n && !entryMatches(list.entry(i), kind, buffer));
    if (i <= n) return i;
    if (kind == 'S') {
        freeSpaceText = padLeft(wholeNumber(freeSpaceWanted), 8);
        searchText = "Entry with greater than " + freeSpaceText + " bytes free ";
    }
    menuLine(1, 23, searchText + " not found.");
    menuLine(54, 24, "press <ESC> to continue");
    flushKeyboard();
    waitForEsc();
    return start;
}

int findDialog(EntryList& list, int cursor) {
    menuLine(1, 24, "");
    menuLine(1, 23, "search Filenames Comments or Size : ");
    int key = readAnswer("\x1B" "CFS");
    if (key == 27) return cursor;
    if (key == 'F' || key == 'C') {
        menuLine(1, 24, "enter search string: ");
        searchText.clear();
        editLine(searchText, 39);
        searchText = upperCase(searchText);
        return searchFrom(list, 0, key);
    }
    menuLine(1, 24, "enter Free Space required: ");
    freeSpaceText.clear();
    editLine(freeSpaceText, 10);
    if (parseFreeSpace(freeSpaceText, freeSpaceWanted)) return searchFrom(list, 0, 'S');
    freeSpaceWanted = 0;
    menuLine(1, 23, "Invalid free space entry");
    menuLine(1, 24, "");
    menuLine(55, 24, "press <ESC> to continue");
    waitForEsc();
    return searchFrom(list, 0, 27);
}
