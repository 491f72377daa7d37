#include "browser/search.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "base/number_conversion.h"
#include "base/text.h"
#include "base/text_matching.h"
#include "base/wildcard.h"
#include "catalog/catalog_query.h"
#include "screen/console.h"
#include "screen/display.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"
#include "screen/line_editor.h"

// F1 on this screen.
const HelpText findHelp{"Help: Find",
                        {
                            "Finds the first entry of this level that matches, from the top.",
                            "  F    by file name, with * and ? as wildcards",
                            "  C    by a piece of the comment",
                            "  S    by free space: a volume with more free bytes than the number",
                            "  Esc  no search",
                            "Type the text and press Enter; N in the browser finds the next one.",
                            helpDiffers,
                            "  A name without wildcards finds every name that begins with it:",
                            "  READ finds README.TXT. Case does not matter.",
                            "  *.* finds only names that contain a dot.",
                            "  The free-space number is digits only: 12K is refused.",
                            "  A search never starts again from the top.",
                        }};

int lastSearchKind = noSearchYet;
std::string searchText;
std::string freeSpaceText;
double freeSpaceWanted = 0;

void resetSearch() {
    lastSearchKind = noSearchYet;
    searchText.clear();
    freeSpaceText.clear();
    freeSpaceWanted = 0;
}

namespace {

void waitForEsc() {
    while (readKey() != keyEsc) {}
}

const char* searchWord(int kind) {
    switch (kind) {
        case searchNames:
            return "filenames";
        case searchComments:
            return "comments";
        case searchFreeSpace:
            return "free space";
        default:
            return "nothing";
    }
}

// A member stored with a path is found by its own name, as the masks took it.
std::string_view searchedName(const CatalogNode* node, MemberFinder& members) {
    return ownName(node, holdsPath(node) && isArchiveMember(members, node));
}

// wanted: the search text folded for matching.
bool entryMatches(const CatalogNode* node, int kind, const std::string& wanted, std::string& buffer,
                  MemberFinder& members) {
    switch (kind) {
        case searchNames:
            return matchesPattern(wanted, foldInto(buffer, searchedName(node, members)));
        case searchComments:
            return node->comment && !wanted.empty() &&
                   foldInto(buffer, *node->comment).find(wanted) != std::string_view::npos;
        default:
            return (node->attr & (attrVolume | attrDirectory)) && node->size > freeSpaceWanted;
    }
}

std::string wholeNumber(double value) {
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

}  // namespace

int searchFrom(EntryList& list, int start, int kind) {
    lastSearchKind = kind;
    int n = list.count();
    if (searchText.empty() && freeSpaceText.empty()) return start;
    if (kind == searchFreeSpace) searchText = freeSpaceText;
    menuRows(std::string("searching ") + searchWord(kind) + " for: " + searchText, "");
    if (kind != searchNames && kind != searchComments && kind != searchFreeSpace) return start;
    // The line says what is searched while a long list is gone through.
    showGrid();
    std::string buffer;
    const std::string wanted = foldedForMatching(searchText);
    MemberFinder members;
    int i = start < 0 ? 0 : start;
    do { ++i; } while (i <= n && !entryMatches(list.entry(i), kind, wanted, buffer, members));
    if (i <= n) return i;
    if (kind == searchFreeSpace) {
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
    HelpScope help(findHelp);
    menuPrompt("search Filenames Comments or Size : ");
    int key = readAnswer(
        "\x1B"
        "CFS");
    if (key == keyEsc) return cursor;
    if (key == searchNames || key == searchComments) {
        menuLine(1, 24, "enter search string: ");
        // Esc too leaves its text to be searched for.
        searchText = upperCase(editLine("", 39).text);
        return searchFrom(list, 0, key);
    }
    menuLine(1, 24, "enter Free Space required: ");
    freeSpaceText = editLine("", 10).text;
    if (parseRealNumber(freeSpaceText, freeSpaceWanted)) return searchFrom(list, 0, searchFreeSpace);
    freeSpaceWanted = 0;
    menuRows("Invalid free space entry", "", 55, "press <ESC> to continue");
    waitForEsc();
    return searchFrom(list, 0, badFreeSpaceEntry);
}
