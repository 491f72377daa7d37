#include "browser/wide_list.h"

#include <algorithm>

#include "base/number_conversion.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/text_cells.h"
#include "browser/info_box.h"
#include "catalog/catalog_export.h"
#include "catalog/catalog_query.h"
#include "catalog/entry_details.h"
#include "devices/terminal.h"
#include "screen/console.h"
#include "screen/grid.h"
#include "screen/keyboard.h"

bool wideBrowserChosen = false;
bool wideListShown = false;

namespace {

constexpr int firstRow = 4;  // below the count, the free memory and the heading
constexpr int sizeWidth = 6, dateWidth = 16;
constexpr int minName = 12, minPath = 12, minVolume = 6, maxVolume = 16;
// The information box's rows when it sits below the list.
constexpr int infoBoxRows = 11;

// What the page on the screen was drawn for: its columns, and the grid and
// box it was laid out in.
struct ShownPage {
    WideColumns columns;
    int rows = 0, cols = 0;
    bool infoBox = false;
};
ShownPage shown;

// The rows above the details line and the two menu lines.
int lastListRow() { return gridRows - 4 - (infoBoxShown ? infoBoxRows : 0); }
int detailsRow() { return gridRows - 3; }

bool isVolumeNode(const CatalogNode* e) { return !e->parent || !e->parent->parent; }

struct Location {
    std::string volume, path;
};

Location locationOf(const CatalogNode* e) {
    if (isVolumeNode(e)) {
        std::string_view name = e->name;
        if (name.ends_with(':')) name.remove_suffix(1);
        return {std::string(name), ""};
    }
    HitPlace place = placeOf(CatalogHit{const_cast<CatalogNode*>(e), false});
    return {std::string(place.volume), std::string(place.directory)};
}

// The whole time when the details know it, else the catalog's day; a
// volume has neither.
std::string dateTimeOf(const CatalogNode* e, bool seconds) {
    if (isVolumeNode(e)) return "";
    if (auto details = entryDetails(e); details && details->facts.hasTime) {
        std::string t = isoDateTime(details->facts.mtimeSeconds);
        return t.substr(0, 10) + " " + t.substr(11, seconds ? 8 : 5);
    }
    return isoDate(e->date);
}

std::string grouped(int64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string exactSize(const CatalogNode* e) {
    if (isVolumeNode(e)) return grouped(e->size.whole()) + " bytes free";
    if (e->size.whole() < 0) return "directory";
    return grouped(e->size.whole()) + (e->size.whole() == 1 ? " byte" : " bytes");
}

int numberWidth(const EntryList& list) { return std::max(5, int(std::to_string(list.count()).size())); }

void widen(int& longest, std::string_view text) {
    if (int(text.size()) > longest) longest = std::max(longest, textCells(text));
}

std::string heading(const WideColumns& c, int width) {
    std::string line = " " + std::string(size_t(c.number + 2), ' ') + padRight("Name", c.name) + " " +
                       padLeft("Size", sizeWidth) + " " + padRight("Date", dateWidth) + " " +
                       padRight("Volume", c.volume) + " Path";
    return padRight(line, width);
}

}  // namespace

void resetWideList() {
    wideBrowserChosen = false;
    wideListShown = false;
    shown = {};
}

void fitGridToTerminal() {
    TerminalSize size = terminalSize();
    int rows = std::clamp(size.rows, screenRows, maxGridRows), cols = std::clamp(size.cols, screenCols, maxGridCols);
    if (rows != gridRows || cols != gridCols) setGridSize(rows, cols);
}

int wideListRows() { return std::max(1, lastListRow() - firstRow + 1); }

bool wideLayoutChanged() { return shown.rows != gridRows || shown.cols != gridCols || shown.infoBox != infoBoxShown; }

WideColumns wideColumns(const EntryList& list, int first, int rows, int width) {
    int longestName = 0, longestVolume = 0, longestPath = 0;
    for (int i = first; i < first + rows && i <= list.count(); ++i) {
        const CatalogNode* e = list.entry(i);
        Location where = locationOf(e);
        widen(longestName, e->name);
        widen(longestVolume, where.volume);
        widen(longestPath, where.path);
    }
    WideColumns c;
    c.number = numberWidth(list);
    c.volume = std::clamp(longestVolume, minVolume, maxVolume);
    // A blank in front, ". " after the number, a blank between the others.
    int fixed = 1 + c.number + 2 + 1 + sizeWidth + 1 + dateWidth + 1 + c.volume + 1;
    int room = width - fixed;
    // As in Locate: the path keeps up to two fifths when both do not fit.
    int pathShare = std::min(std::max(longestPath, minPath), std::max(minPath, room * 2 / 5));
    c.name = std::clamp(longestName, minName, std::max(minName, room - pathShare));
    c.path = std::max(0, room - c.name);
    return c;
}

std::string wideLine(const EntryList& list, int index, const WideColumns& c, int width) {
    const CatalogNode* e = list.entry(index);
    Location where = locationOf(e);
    std::string line = " " + padLeft(std::to_string(index), c.number) + ". " + padToCells(e->name, c.name) + " " +
                       padLeft(humanSize(e->size), sizeWidth) + " " + padRight(dateTimeOf(e, false), dateWidth) + " " +
                       padToCells(where.volume, c.volume) + " " + where.path;
    return padToCells(line, width);
}

bool drawWidePage(EntryList& list, int first) {
    int rows = wideListRows();
    shown = {wideColumns(list, first, rows, gridCols), gridRows, gridCols, infoBoxShown};
    std::string entries = "     Entries: " + std::to_string(list.count()) + "    ";
    writeAt(1, 1, screenColors(), padRight(entries, gridCols));
    writeAt(2, 1, screenColors(), std::string(size_t(gridCols), ' '));
    showMemFree();
    writeAt(3, 1, colorPair(screenBackground, menuHighlights), heading(shown.columns, gridCols));
    const std::string blank(size_t(gridCols), ' ');
    for (int k = 0; k < rows; ++k) {
        if (first + k <= list.count())
            writeAt(firstRow + k, 1, windowColors(), wideLine(list, first + k, shown.columns, gridCols));
        else
            writeAt(firstRow + k, 1, screenColors(), blank);
        if (keyWaiting() && k < rows - 1) return false;
    }
    for (int row = firstRow + rows; row < detailsRow(); ++row) writeAt(row, 1, screenColors(), blank);
    if (infoBoxShown) showInfoFrame();
    return true;
}

void drawWideLine(EntryList& list, int index) {
    if (index < 1 || index > list.count()) return;
    int rows = wideListRows();
    writeAt(firstRow + (index - 1) % rows, 1, currentAttr, wideLine(list, index, shown.columns, gridCols));
}

void drawWideDetails(const EntryList& list, int index) {
    std::string line;
    if (index >= 1 && index <= list.count()) {
        const CatalogNode* e = list.entry(index);
        Location where = locationOf(e);
        std::string when = dateTimeOf(e, true);
        line = " " + std::string(e->name) + "   " + exactSize(e) + (when.empty() ? "" : "   " + when) + "   " +
               where.volume + ":" + where.path;
    }
    writeAt(detailsRow(), 1, screenColors(), padToCells(line, gridCols));
}
