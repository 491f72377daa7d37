// The Locate screen: the form, then every hit on a list that fills the
// terminal, with the keys that act on the hit under the bar.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/memory.h"
#include "base/settings.h"
#include "base/text.h"
#include "browser/browser.h"
#include "browser/comments.h"
#include "browser/deletion.h"
#include "browser/info_box.h"
#include "browser/list_box.h"
#include "browser/locate.h"
#include "catalog/catalog_export.h"
#include "catalog/entry_details.h"
#include "catalog/own_files.h"
#include "devices/terminal.h"
#include "platform/file_io.h"
#include "screen/console.h"
#include "screen/display.h"
#include "screen/grid.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"
#include "screen/line_editor.h"

// F1 on this screen.
const HelpText locateResultHelp{"Help: Locate result",
                                {
                                    "Every hit of the search, one line each; the list fills the terminal.",
                                    "  Arrows Home End PgUp PgDn  move the bar",
                                    "  Enter  open the hit's directory or archive; Esc there comes back",
                                    "  S      sort by Name, Extension, Date, Size, Path or Volume",
                                    "  I      the information box of the hit (a key closes it)",
                                    "  C      edit the hit's comment (PgUp PgDn: the hit above or below)",
                                    "  D      duplicates of the whole catalog, the biggest groups first:",
                                    "         N same name and size, C same content (checksums; groups",
                                    "         marked ≈ share only a sample and are probable copies)",
                                    "  X      write the list to a CSV file",
                                    "  F      back to the search form          Esc  leave Locate",
                                    helpDiffers,
                                    "  Sizes show as 1.2M (multiples of 1024); dates as YYYY-MM-DD.",
                                    "  The CSV file has the columns of nelox --export csv.",
                                }};

namespace {

// Rows 1 to 3 hold the count, a blank line and the column heading.
constexpr int firstListRow = 4;
// Set for as long as a LocateSession lives. The browser opened from a hit has the L key too, and
// this keeps a second Locate from starting on top of the first.
bool locateRunning = false;

// The result screen's view of a result it does not own. Key handlers may leave bar out of range;
// keepBarOnPage, called by each drawResult, puts it right before the hits are indexed again.
struct ResultView {
    LocateResult* result;
    int bar = 0, top = 0;  // 0-based
    int count() const { return int(result->hits.size()); }
};

// The list ends above the two menu rows and the blank last row: 24 rows give 24 - 2 - 4 = 18, rows
// 4 to 21. At least 1, so that a tiny terminal still has a page to scroll.
int pageRows() { return std::max(1, gridRows - 2 - firstListRow); }

void fitTerminal() {
    TerminalSize size = terminalSize();
    setGridSize(size.rows, size.cols);
}

void keepBarOnPage(ResultView& v) {
    // The inner max is for the empty list: count - 1 would be -1, and clamp must not get an upper
    // bound below its lower one.
    v.bar = std::clamp(v.bar, 0, std::max(0, v.count() - 1));
    // Scrolls no further than needed to show the bar: with 18 rows and top at 0, a bar moved to 20
    // makes top 20 - 18 + 1 = 3.
    if (v.bar < v.top) v.top = v.bar;
    if (v.bar >= v.top + pageRows()) v.top = v.bar - pageRows() + 1;
    // Keeps the page full after the list has shrunk or the terminal has grown: 30 hits on 18 rows
    // let top be 12 at most.
    v.top = std::clamp(v.top, 0, std::max(0, v.count() - pageRows()));
}

// What was searched for, in the words of the form.
std::string searchSummary(const LocateFields& f) {
    // Filled fields only, as in "for *.jpg, more than 2M"; with none filled the text is empty and
    // the count stands alone.
    std::string out;
    auto add = [&](const std::string& label, const std::string& value) {
        if (value.empty()) return;
        out += (out.empty() ? "for " : ", ") + label + value;
    };
    add("", f.name);
    add("more than ", f.larger);
    add("less than ", f.smaller);
    add("modified after ", f.after);
    add("before ", f.before);
    add("comment ", f.comment);
    add("volume ", f.volume);
    // The media details page.
    add("type ", f.type);
    add("taken after ", f.takenAfter);
    add("taken before ", f.takenBefore);
    add("detail ", f.detail);
    return out;
}

std::string countLine(const LocateResult& r) {
    std::string n = std::to_string(r.hits.size());
    // Tests the duplicates flag and not the group numbers, because a sort clears those while the
    // list still consists of duplicates.
    if (!r.duplicates) return "     Hits: " + n + "    " + searchSummary(locateFields);
    std::string line =
        "     Duplicates: " + n + " entries in " + std::to_string(r.groups) + (r.groups == 1 ? " group" : " groups");
    if (!r.byContent) return line + "    ";
    line += " of the same content";
    // Counts from the first probable group to the last, which holds because the identical groups
    // come first: 10 groups with the first probable one at 8 give 10 - 8 + 1 = 3.
    if (r.firstProbable) line += ", " + std::to_string(r.groups - r.firstProbable + 1) + " only probable (≈)";
    return line + "    ";
}

// A member of a group that shares only a sample checksum.
bool probableLine(const LocateResult& r, int index) {
    // After a sort there are no group numbers to look up, so no line is marked, although
    // firstProbable keeps its value.
    return r.firstProbable && !r.group.empty() && r.group[size_t(index)] >= r.firstProbable;
}

int lineAttr(const ResultView& v, int index) {
    if (index == v.bar) return selectColors();
    const LocateResult& r = *v.result;
    // Duplicate groups alternate between the window and the screen colours.
    if (!r.group.empty() && r.group[size_t(index)] % 2 == 0) return screenColors();
    return windowColors();
}

void drawMenus() {
    setWindow(1, 1, gridCols, gridRows);
    menuLine(1, gridRows - 2, "  <ENTER> open  Sort  Info  Comments  Duplicates  X csv file  Form");
    menuLine(1, gridRows - 1, "  F1 help");
    menuLine(gridCols - 12, gridRows - 1, "<ESC> to exit");
}

// One page: only the rows of the page are formatted, whatever the count.
void drawResult(ResultView& v) {
    // Must come before anything uses bar or top, as the key handlers and purgeOutsideView leave
    // them unchecked.
    keepBarOnPage(v);
    const LocateResult& r = *v.result;
    // Worked out for each drawing, since a resize changes gridCols and a new set of duplicates
    // changes the longest texts.
    LocateColumns columns = locateColumns(gridCols, r);
    writeAt(1, 1, screenColors(), padRight(countLine(r), gridCols));
    writeAt(2, 1, screenColors(), std::string(size_t(gridCols), ' '));
    showMemFree();
    writeAt(3, 1, colorPair(screenBackground, menuHighlights), locateHeading(columns, gridCols));
    // Goes through every row of the page, not just the hits: the screen is not cleared first, so
    // rows past the end must be blanked or a longer list would show through.
    for (int k = 0; k < pageRows(); ++k) {
        int index = v.top + k;
        int row = firstListRow + k;
        if (index < v.count()) {
            writeAt(row, 1, lineAttr(v, index), locateLine(r.hits[size_t(index)], columns, gridCols));
            // Takes the place of the blank that locateLine puts first, and keeps the colours of
            // the line, bar or not.
            if (probableLine(r, index)) writeAt(row, 1, keepAttributes, "≈");
        } else
            writeAt(row, 1, screenColors(), std::string(size_t(gridCols), ' '));
    }
    if (v.count() == 0) writeAt(firstListRow, 1, windowColors(), padRight("  Nothing found.", gridCols));
    writeAt(gridRows, 1, screenColors(), std::string(size_t(gridCols), ' '));
    drawMenus();
}

// Only does the arithmetic, without looking at the ends of the list: Up on the first hit gives -1
// and End on an empty list does too. The next drawResult brings the bar back into range.
bool moveBar(ResultView& v, int scan) {
    switch (scan) {
        case scanHome:
            v.bar = 0;
            break;
        case scanEnd:
            v.bar = v.count() - 1;
            break;
        case scanUp:
            --v.bar;
            break;
        case scanDown:
            ++v.bar;
            break;
        case scanPgUp:
            v.bar -= pageRows();
            break;
        case scanPgDn:
            v.bar += pageRows();
            break;
        default:
            return false;
    }
    return true;
}

// A one-entry list for the information box and the comment editor.
EntryList listOf(const CatalogHit& hit) { return EntryList{{hit.entry}}; }

// Counts from 1 in child order, the order in which childList lists the same children, so openHit
// can start the browser with its bar on the hit. The third child gives 3.
int indexInHolder(const CatalogHit& hit) {
    int i = 1;
    for (const CatalogNode* n = hitHolder(hit)->firstChild; n && n != hit.entry; n = n->next) ++i;
    return i;
}

// Erased entries leave the tree now when no View runs to remove them later:
// those of the hit's level and of any level opened from it. The result lets
// go of them first.
void purgeOutsideView(LocateResult& r, bool insideView) {
    // Under a View command the erased entries stay in the tree, and in the result, until that
    // command removes them.
    if (insideView || !deletionsPending) return;
    std::vector<int> group;
    std::vector<CatalogHit> kept;
    // The hits point into the tree, so the erased ones must be dropped before purgeErased frees
    // their nodes. Group numbers are filtered in step, as they are looked up by the index of the
    // hit; an empty list of them stays empty.
    for (size_t i = 0; i < r.hits.size(); ++i) {
        if (isErased(r.hits[i].entry)) continue;
        kept.push_back(r.hits[i]);
        if (!r.group.empty()) group.push_back(r.group[i]);
    }
    r.hits = std::move(kept);
    r.group = std::move(group);
    // The user may have gone on from the opened level to others, so the whole catalog is searched:
    // volumes, their directories and archives, and the entries in these. They are gathered first
    // and purged afterwards, so the walk does not step through nodes already freed.
    EntryList erased;
    for (CatalogNode* volume = catalogRoot->firstChild; volume; volume = volume->next)
        for (CatalogNode* holder = volume->firstChild; holder; holder = holder->next)
            for (CatalogNode* entry = holder->firstChild; entry; entry = entry->next)
                if (isErased(entry)) erased.items.push_back(entry);
    purgeErased(erased);
}

void openHit(ResultView& v, bool insideView) {
    const CatalogHit hit = v.result->hits[size_t(v.bar)];
    int m = countChildren(hitHolder(hit));
    // Checked before childList builds and charges the list; on failure the result screen has not
    // been touched yet.
    if (freeMemory() <= entryListCharge(m) + 1) {
        tooLittleMemory();
        return;
    }
    bool infoShown = infoBoxShown;
    infoBoxShown = false;
    // The browser runs on its own fixed screen size, not the terminal's. fitTerminal below undoes
    // this, and the next drawResult paints the list again.
    setGridSize(screenRows, screenCols);
    clearArea(1, 1, 80, 24, screenBackground);
    {
        EntryList list = childList(hitHolder(hit), m);
        browseList(list, 1, indexInHolder(hit));
    }  // the list goes before the purge frees what it refers to
    purgeOutsideView(*v.result, insideView);
    infoBoxShown = infoShown;
    fitTerminal();
}

// The box over the result; a key closes it.
void showHitInfo(ResultView& v) {
    // Taken before the frame is drawn, so that closing the box needs no new formatting of the
    // list.
    GridSnapshot under = snapshotGrid();
    EntryList one = listOf(v.result->hits[size_t(v.bar)]);
    bool shown = infoBoxShown;
    showInfoFrame();
    fillInfoBox(one, 1);
    (void)readKey();
    infoBoxShown = shown;
    restoreGrid(under);
}

// PgUp and PgDn store the comment and go on with the hit above or below.
void editHitComment(ResultView& v) {
    HelpScope help(commentsHelp);
    bool shown = infoBoxShown;
    for (;;) {
        // Made anew in each round, since the bar may have moved to another hit.
        EntryList one = listOf(v.result->hits[size_t(v.bar)]);
        if (!roomForComment(one.entry(1))) {
            tooLittleMemory();
            break;
        }
        // Each round needs its own snapshot: after PgUp or PgDn the list underneath has been drawn
        // with the bar elsewhere.
        GridSnapshot under = snapshotGrid();
        infoBoxShown = false;
        EditEnd end = editCommentInBox(one, 1);
        restoreGrid(under);
        if (end != EditEnd::pageUp && end != EditEnd::pageDown) break;
        // May step past either end. drawResult must follow before the loop reads the hit again,
        // because it clamps the bar; PgUp on the first hit thus opens the same comment once more.
        v.bar += end == EditEnd::pageUp ? -1 : 1;
        drawResult(v);
    }
    // Both ways out of the loop are breaks, so the flag is put back after a lack of memory as
    // well.
    infoBoxShown = shown;
}

void sortResult(ResultView& v) {
    setWindow(1, 1, gridCols, gridRows);
    menuLine(1, gridRows - 2, "  sort on  Name  Extension  Date  Size  Path  Volume");
    menuLine(1, gridRows - 1, "");
    menuLine(gridCols - 12, gridRows - 1, "<ESC> to exit");
    int field = readAnswer("\x1BNEDSPV");
    if (field == keyEsc) return;
    menuLine(1, gridRows - 2, "  Ascending  Descending");
    // In two pieces because A and D are hexadecimal digits: written as one literal, the escape
    // would swallow them and no longer be the Esc character. The N after the escape in the field
    // list ends it by itself.
    int order = readAnswer(
        "\x1B"
        "AD");
    if (order == keyEsc) return;
    // The menu's N for Name is passed to rankHits as F; the other letters go through as they are.
    rankHits(v.result->hits, field == 'N' ? 'F' : char(field), char(order));
    // The numbers belong to the old order of the hits, so they must go, and with them the colours
    // and marks of the groups. The heading still gives the count from groups.
    v.result->group.clear();
}

// A message that waits for its key and takes it.
void noteAndWait(const std::string& text) {
    showMessage(text);
    (void)readKey();
}

// Duplicates by name and size, or by content.
void showDuplicates(ResultView& v) {
    setWindow(1, 1, gridCols, gridRows);
    menuLine(1, gridRows - 2, "  duplicates by  Name and size  Content");
    menuLine(1, gridRows - 1, "");
    menuLine(gridCols - 12, gridRows - 1, "<ESC> to exit");
    int by = readAnswer("\x1BNC");
    if (by == keyEsc) return;
    menuLine(1, gridRows - 2, "");
    menuLine(30, gridRows - 2, "...finding duplicates...");
    menuLine(1, gridRows - 1, "");
    // Brings the notice to the terminal before the work starts, as no key is read in between.
    showGrid();
    bool byContent = by == 'C';
    // Tested before the result is touched, so the list on the screen survives this refusal.
    if (byContent && !haveDetailFields(DetailTable::checksums)) {
        noteAndWait(" NO CHECKSUMS IN THE CATALOG: READ WITH # ON THE UPDATE SCREEN OR --hash ");
        return;
    }
    // The old hits are dropped even when memory is short, which leaves an empty list. The bar goes
    // back to the top in either case.
    if (!takeDuplicates(*v.result, byContent)) tooLittleMemory();
    v.bar = v.top = 0;
}

bool writeCsv(const std::vector<CatalogHit>& hits, const std::string& path) {
    OutputFile file;
    if (!createOutput(file, path, true)) return false;
    ExportSink sink = sinkFor(file.fd);
    writeHits(ExportFormat::csv, hits, sink);
    // On a failed write the file is abandoned first and errno set after that, so that the clean-up
    // cannot replace the cause. exportResult turns errno into the text of its message.
    if (!finishSink(sink)) {
        abandonOutput(file);
        errno = sink.error;
        return false;
    }
    // Closing is part of the outcome: an error that shows up only here also counts as not written.
    return closeOutput(file);
}

void exportResult(ResultView& v) {
    setWindow(1, 1, gridCols, gridRows);
    menuLine(1, gridRows - 1, "");
    menuLine(gridCols - 13, gridRows - 1, "<ESC> to abort");
    menuLine(1, gridRows - 2, "  write the list to CSV file: ");
    currentAttr = colorPair(menuBackground, menuText);
    EditedLine edited = editLine(locateFields.csvFile, 40);
    const std::string& name = edited.text;
    // Esc or an empty name writes nothing and leaves the remembered file name as it was.
    if (edited.end == EditEnd::esc || name.empty()) return;
    locateFields.csvFile = name;
    menuLine(1, gridRows - 2, "");
    menuLine(30, gridRows - 2, "...writing " + textLeft(name, 30) + "...");
    showGrid();
    // Asked before the file is created, so that a list is not written over one of the program's
    // own files.
    if (OwnFile own = ownFileAt(name); own != OwnFile::none)
        noteAndWait(ownFileRefusal(name, own));
    else if (writeCsv(v.result->hits, name))
        noteAndWait(std::to_string(v.result->hits.size()) + " ENTRIES WRITTEN TO " + name);
    else
        noteAndWait(name + " NOT WRITTEN: " + std::strerror(errno));
}

}  // namespace

void resetLocateResult() { locateRunning = false; }

bool runLocateResult(LocateResult& result, bool insideView) {
    HelpScope help(locateResultHelp);
    ResultView v{&result};
    // Starts from the present count, so that resizes from before this screen are not reported as
    // new.
    int resizes = terminalResizes;
    for (;;) {
        drawResult(v);
        int key = upperKey(readKeyOrResize(resizes));
        if (key == keyResized) {
            fitTerminal();
            continue;
        }
        if (isExtendedKey(key)) {
            moveBar(v, scanCodeOf(key));
            continue;
        }
        if (key == keyEsc) return false;
        if (key == 'F') return true;
        if (key == 'D') showDuplicates(v);
        if (key == 'S') sortResult(v);
        // The keys below index the hits by the bar and need at least one. Esc, F, D and S come
        // before this test and work on an empty list too.
        if (v.count() == 0) continue;
        if (key == keyEnter) openHit(v, insideView);
        if (key == 'I') showHitInfo(v);
        if (key == 'C') editHitComment(v);
        if (key == 'X') exportResult(v);
    }
}

// The screen that Locate was called from comes back as it was, however
// Locate ends.
struct LocateSession {
    // Taken as the session is constructed, which must be before fitTerminal changes the size of
    // the grid.
    GridSnapshot under = snapshotGrid();
    LocateSession() { locateRunning = true; }
    ~LocateSession() {
        restoreGrid(under);
        setWindow(1, 1, 80, 24);
        locateRunning = false;
    }
};

void locateScreen(bool insideView) {
    if (locateRunning) return;  // L inside a level opened from Locate
    LocateSession session;
    for (;;) {
        // Done on each return to the form, which then has the terminal's size of that moment.
        fitTerminal();
        CompiledQuery query;
        if (!editLocateForm(&query)) break;
        setWindow(1, 1, gridCols, gridRows);
        menuLine(1, gridRows - 2, "");
        menuLine(30, gridRows - 2, "...searching...");
        showGrid();
        // Local to the round, so going back to the form gives its memory charge back before the
        // next search.
        LocateResult result;
        // On a lack of memory the form comes back with its fields as typed, ready for a narrower
        // search.
        if (!takeHits(result, findEntries(query))) {
            tooLittleMemory();
            continue;
        }
        if (int64_t n = undecidedNames(query))
            noteAndWait(std::to_string(n) + " NAMES LEFT OUT: TOO MUCH BACKTRACKING IN THE EXPRESSION");
        // Esc ends the loop here, while F goes round to the form again.
        if (!runLocateResult(result, insideView)) break;
    }
}
