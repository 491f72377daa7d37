#include "browser/stats_screen.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/number_conversion.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/text_cells.h"
#include "browser/wide_list.h"
#include "catalog/catalog_stats.h"
#include "catalog/entry_details.h"
#include "screen/console.h"
#include "screen/display.h"
#include "screen/grid.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"

const HelpText statsHelp{"Help: Statistics",
                         {
                             "Files and bytes as bars that fill the terminal's width.",
                             "  T  by type       E  by extension     Y  by year of the date",
                             "  S  by size       V  the volumes: used (bar) and free (░)",
                             "  B  the biggest files     M  by MIME type (media details)",
                             "  PgDn PgUp  what is counted: the level the screen was opened",
                             "             from, the whole catalog, then each volume",
                             "  Esc  back",
                             helpDiffers,
                             "  Types come from the names' extensions. Archive members count in",
                             "  the types, years and sizes; a volume's bytes are its files",
                             "  outside archives. Sizes are multiples of 1024.",
                         }};

namespace {

constexpr int firstRow = 4;

std::string grouped(double value) { return groupedDigits(uint64_t(std::max(0.0, value))); }

// "1 volume", "2 volumes", "1,000 volumes".
std::string countOf(double n, const char* one, const char* many) { return grouped(n) + " " + (n == 1 ? one : many); }

// What the screen counts: a title and how to count it.
struct Scope {
    std::string title;
    std::function<CatalogStats()> count;
};

std::vector<Scope> scopesFor(const EntryList* level) {
    std::vector<Scope> scopes;
    if (level)
        scopes.push_back({"this level (" + countOf(double(level->count()), "entry", "entries") + ")",
                          [level] { return listStats(level->items); }});
    scopes.push_back({"the whole catalog", [] {
                          CompiledQuery everything;
                          std::string error;
                          compileQuery(CatalogQuery{}, &everything, &error);
                          return catalogStats(everything);
                      }});
    for (const CatalogNode* volume = catalogRoot ? catalogRoot->firstChild : nullptr; volume; volume = volume->next)
        scopes.push_back({"volume " + std::string(volume->name), [volume] { return volumeStats(volume); }});
    return scopes;
}

// In the order of StatsKey, then the biggest files.
enum class Chart { type, extension, year, size, volume, mime, biggest };

const char* chartTitle(Chart chart) {
    switch (chart) {
        case Chart::type:
            return "By type";
        case Chart::extension:
            return "By extension";
        case Chart::year:
            return "By year";
        case Chart::size:
            return "By size";
        case Chart::volume:
            return "The volumes: used and free";
        case Chart::mime:
            return "By MIME type";
        case Chart::biggest:
            return "The biggest files";
    }
    return "";
}

std::string totalsLine(const CatalogStats& s) {
    std::string line = " " + countOf(double(s.files - s.members), "file", "files") + ", " + humanSize(s.bytes) + " (" +
                       countOf(s.bytes, "byte", "bytes") + ")";
    if (s.members)
        line +=
            "; " + countOf(double(s.members), "archive member", "archive members") + ", " + humanSize(s.memberBytes);
    line += "; " + countOf(double(s.directories), "directory", "directories");
    if (s.volumes) line += "; " + countOf(double(s.volumes), "volume", "volumes") + ", " + humanSize(s.free) + " free";
    return line;
}

// Cells of a bar for value against the largest, in room cells; anything
// above nothing shows at least one.
int barCells(double value, double largest, int room) {
    if (value <= 0 || largest <= 0 || room <= 0) return 0;
    return std::clamp(int(std::lround(value / largest * room)), 1, room);
}

struct ChartRows {
    int rows;
    int labelWidth;
};

void drawGroupLine(int row, const StatsGroup& g, const ChartRows& c, double largest, double total, bool volumes) {
    char share[16];
    std::snprintf(share, sizeof share, "%5.1f%%", total > 0 ? 100 * g.bytes / total : 0.0);
    std::string text = " " + padToCells(g.label, c.labelWidth) + " " + padLeft(grouped(double(g.files)), 11) + " " +
                       padLeft(humanSize(g.bytes), 6) + " " + (volumes ? padLeft(humanSize(g.free), 6) : share) + " ";
    writeAt(row, 1, screenColors(), padToCells(text, gridCols));
    int room = gridCols - textCells(text) - 1;
    int used = barCells(g.bytes, largest, room);
    if (used) writeAt(row, textCells(text) + 1, selectColors(), std::string(size_t(used), ' '));
    if (volumes) {
        int free = barCells(g.bytes + g.free, largest, room) - used;
        std::string shade;
        for (int k = 0; k < free; ++k) shade += "░";
        if (free > 0) writeAt(row, textCells(text) + 1 + used, windowColors(), shade);
    }
}

void drawGroups(const std::vector<StatsGroup>& groups, bool volumes) {
    ChartRows c{gridRows - 3 - firstRow, 10};
    for (const StatsGroup& g : groups) c.labelWidth = std::max(c.labelWidth, std::min(textCells(g.label), 30));
    double largest = 0, total = 0;
    for (const StatsGroup& g : groups) {
        largest = std::max(largest, volumes ? g.bytes + g.free : g.bytes);
        total += g.bytes;
    }
    std::string heading = " " + padRight("", c.labelWidth) + " " + padLeft("files", 11) + " " + padLeft("bytes", 6) +
                          " " + (volumes ? padLeft("free", 6) : std::string(" share"));
    writeAt(firstRow - 1, 1, colorPair(screenBackground, menuHighlights), padRight(heading, gridCols));
    int shown = std::min(int(groups.size()), c.rows);
    // A list that does not fit says how much is left out on its last row.
    if (int(groups.size()) > c.rows) --shown;
    for (int k = 0; k < shown; ++k) drawGroupLine(firstRow + k, groups[size_t(k)], c, largest, total, volumes);
    if (shown < int(groups.size()))
        writeAt(firstRow + shown, 1, screenColors(),
                padRight("  ... and " + std::to_string(groups.size() - size_t(shown)) + " more", gridCols));
    if (groups.empty()) writeAt(firstRow, 1, windowColors(), padRight("  No files here.", gridCols));
}

void drawBiggest(const CatalogStats& s) {
    writeAt(firstRow - 1, 1, colorPair(screenBackground, menuHighlights),
            padRight(" " + padLeft("bytes", 15) + "  Name, volume and path", gridCols));
    int row = firstRow;
    for (const CatalogHit& hit : s.biggest) {
        if (row > gridRows - 4) break;
        HitPlace place = placeOf(hit);
        std::string text = " " + padLeft(grouped(hit.entry->size), 15) + "  " + std::string(ownName(hit)) + "   " +
                           std::string(place.volume) + ":" + std::string(place.directory);
        if (!place.archive.empty()) text += "\\" + std::string(place.archive);
        writeAt(row++, 1, screenColors(), padToCells(text, gridCols));
    }
    if (s.biggest.empty()) writeAt(firstRow, 1, windowColors(), padRight("  No files here.", gridCols));
}

void drawScreen(const Scope& scope, const CatalogStats& s, Chart chart, bool mimeShown) {
    setWindow(1, 1, gridCols, gridRows);
    const std::string blank(size_t(gridCols), ' ');
    for (int row = 1; row <= gridRows; ++row) writeAt(row, 1, screenColors(), blank);
    writeAt(1, 1, screenColors(),
            padToCells("     Statistics of " + scope.title + " - " + chartTitle(chart), gridCols));
    writeAt(2, 1, screenColors(), padToCells(totalsLine(s), gridCols));
    if (chart == Chart::biggest)
        drawBiggest(s);
    else
        drawGroups(s.by(StatsKey(int(chart))), chart == Chart::volume);
    menuLine(1, gridRows - 2,
             mimeShown ? "  Type  Extension  Mime  Year  Size  Volumes  Biggest   PgDn PgUp: counted"
                       : "  Type  Extension  Year  Size  Volumes  Biggest   PgDn PgUp: what is counted");
    menuLine(1, gridRows - 1, "  F1 help");
    menuLine(gridCols - 12, gridRows - 1, "<ESC> to exit");
}

bool chartForKey(int key, Chart* chart) {
    switch (key) {
        case 'T':
            *chart = Chart::type;
            return true;
        case 'E':
            *chart = Chart::extension;
            return true;
        case 'Y':
            *chart = Chart::year;
            return true;
        case 'S':
            *chart = Chart::size;
            return true;
        case 'V':
            *chart = Chart::volume;
            return true;
        case 'B':
            *chart = Chart::biggest;
            return true;
        case 'M':
            *chart = Chart::mime;
            return true;
        default:
            return false;
    }
}

// The screen underneath comes back, at its size, however the screen ends.
struct ScreenKept {
    GridSnapshot under = snapshotGrid();
    TextWindow window = textWindow;
    ~ScreenKept() {
        restoreGrid(under);
        textWindow = window;
    }
};

}  // namespace

void statsScreen(const EntryList* level) {
    HelpScope help(statsHelp);
    ScreenKept kept;
    std::vector<Scope> scopes = scopesFor(level);
    std::vector<std::optional<CatalogStats>> counted(scopes.size());
    size_t at = 0;
    Chart chart = Chart::type;
    // MIME types are a chart only when the catalog has any.
    const bool mimeShown = haveDetailFields(DetailTable::media);
    int resizes = terminalResizes;
    for (;;) {
        fitGridToTerminal();
        if (!counted[at]) {
            menuLine(1, gridRows - 2, "");
            menuLine(30, gridRows - 2, "...counting...");
            showGrid();
            counted[at] = scopes[at].count();
        }
        drawScreen(scopes[at], *counted[at], chart, mimeShown);
        int key = upperKey(readKeyOrResize(resizes));
        if (key == keyEsc) return;
        if (key == extendedKeyCode(scanPgDn)) at = (at + 1) % scopes.size();
        if (key == extendedKeyCode(scanPgUp)) at = (at + scopes.size() - 1) % scopes.size();
        Chart asked;
        if (chartForKey(key, &asked) && (asked != Chart::mime || mimeShown)) chart = asked;
    }
}
