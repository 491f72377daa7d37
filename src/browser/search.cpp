#include "browser/search.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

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

// The first place after from, up to to, that matches; 0 when none does.
int scanFrom(const EntryList& list, int from, int to, int kind, const std::string& wanted, std::string& buffer,
             MemberFinder& members) {
    for (int i = from + 1; i <= to; ++i)
        if (entryMatches(list.entry(i), kind, wanted, buffer, members)) return i;
    return 0;
}

// Pointers of the matching nodes of the whole catalog, in a table of open
// addressing; fills up to a limit and then says so.
class NodeSet {
public:
    explicit NodeSet(size_t limit) : slots_(std::bit_ceil(2 * limit + 2)), limit_(limit) {}
    bool add(const CatalogNode* node) {
        size_t at = slotOf(node);
        while (slots_[at] && slots_[at] != node) at = (at + 1) & (slots_.size() - 1);
        if (!slots_[at]) {
            if (count_ == limit_) return false;
            slots_[at] = node;
            ++count_;
        }
        return true;
    }
    bool contains(const CatalogNode* node) const {
        for (size_t at = slotOf(node);; at = (at + 1) & (slots_.size() - 1)) {
            if (slots_[at] == node) return true;
            if (!slots_[at]) return false;
        }
    }
    size_t size() const { return count_; }

private:
    size_t slotOf(const CatalogNode* node) const {
        return size_t((uintptr_t(node) >> 4) * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(slots_.size())) &
               (slots_.size() - 1);
    }
    std::vector<const CatalogNode*> slots_;
    size_t count_ = 0, limit_;
};

// Every node of the tree in its own order, the order it was built and
// loaded in and so the order its nodes lie in memory.
template <class Visit>
bool walkTree(Visit visit) {
    for (const CatalogNode* node = catalogRoot ? catalogRoot->firstChild : nullptr; node;) {
        if (!visit(node)) return false;
        if (node->firstChild) {
            node = node->firstChild;
            continue;
        }
        while (node && !node->next) node = node->parent == catalogRoot ? nullptr : node->parent;
        if (node) node = node->next;
    }
    return true;
}

// A search of a sorted list would read its nodes all over memory, waiting
// for each: the long rest of a big list is rather searched by testing every
// node of the tree in memory order and then looking up each entry of the
// list among the few that matched. Found: the first place after from, 0
// when none matched, -1 when too many matched to hold (the list is then
// searched entry by entry: a match is near).
constexpr int directly = 4096;  // places searched first, entry by entry
constexpr size_t heldMatches = 1 << 16;

int searchByTree(const EntryList& list, int from, int kind, const std::string& wanted, std::string& buffer,
                 MemberFinder& members) {
    NodeSet matched(heldMatches);
    bool held = walkTree([&](const CatalogNode* node) {
        return !entryMatches(node, kind, wanted, buffer, members) || matched.add(node);
    });
    if (!held) return -1;
    if (matched.size() > 0)
        for (int i = from + 1; i <= list.count(); ++i)
            if (matched.contains(list.entry(i))) return i;
    return 0;
}

// The list's nodes from place at on mostly follow one another in memory.
bool inMemoryOrder(const EntryList& list, int at) {
    int rising = 0, pairs = std::min(256, list.count() - at);
    for (int i = at; i < at + pairs; ++i) rising += list.entry(i) < list.entry(i + 1);
    return rising * 8 >= pairs * 7;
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
    int from = start < 0 ? 0 : start, far = std::min(n, from + directly);
    int found = scanFrom(list, from, far, kind, wanted, buffer, members);
    if (!found && far < n) {
        bool byTree = n - far >= directly && !inMemoryOrder(list, far);
        found = byTree ? searchByTree(list, far, kind, wanted, buffer, members) : -1;
        if (found < 0) found = scanFrom(list, far, n, kind, wanted, buffer, members);
    }
    if (found) return found;
    if (kind == searchFreeSpace) {
        freeSpaceText = padLeft(wholeNumber(freeSpaceWanted), 8);
        searchText = "Entry with greater than " + freeSpaceText + " bytes free ";
    }
    menuLine(1, menuRow(23), searchText + " not found.");
    menuLine(54, menuRow(24), "press <ESC> to continue");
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
        menuLine(1, menuRow(24), "enter search string: ");
        // Esc too leaves its text to be searched for.
        searchText = upperCase(editLine("", 39).text);
        return searchFrom(list, 0, key);
    }
    menuLine(1, menuRow(24), "enter Free Space required: ");
    freeSpaceText = editLine("", 10).text;
    if (parseRealNumber(freeSpaceText, freeSpaceWanted)) return searchFrom(list, 0, searchFreeSpace);
    freeSpaceWanted = 0;
    menuRows("Invalid free space entry", "", 55, "press <ESC> to continue");
    waitForEsc();
    return searchFrom(list, 0, badFreeSpaceEntry);
}
