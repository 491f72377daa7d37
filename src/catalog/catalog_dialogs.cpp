#include "catalog/catalog_dialogs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "catalog/catalog_file.h"
#include "catalog/catalog_journal.h"
#include "catalog/catalog_lock.h"
#include "catalog/catalog_merge.h"
#include "catalog/catalog_tree.h"
#include "catalog/unloaded_catalog.h"
#include "screen/display.h"
#include "platform/file_io.h"
#include "screen/keyboard.h"
#include "screen/grid.h"
#include "base/settings.h"
#include "screen/console.h"
#include "screen/line_editor.h"
#include "base/text.h"
#include "screen/help_box.h"

bool catalogIoError = false;

void resetCatalogDialogs() {
    catalogIoError = false;
    resetUnloadedCatalogs();
    resetCatalogMerge();
}

namespace {

constexpr int nameFieldLength = 39;
const std::string emptyBoxRow = "│" + std::string(44, ' ') + "│";
const char* const boxBottom = "└────────────────────────────────────────────┘";

int blinkingWindowText() {
    return settings.colors[windowBackground] * 16 + settings.colors[windowText] + 128;
}

void prepareMenuLines(int column, std::string_view hint) {
    showMemFree();
    menuRows("", "", column, hint);
}

// The seven rows of a dialog box, top to bottom, in the window colours.
void drawBox(int c, int r, const std::string (&rows)[7]) {
    currentAttr = windowColors();
    for (int i = 0; i < 7; ++i) writeAt(r + i, c, currentAttr, rows[i]);
}

void drawNameBox(int c, int r, const char* top, const char* prompt) {
    drawBox(c, r, {top, emptyBoxRow, prompt + padRight(catalogFileName, 12) + ") │",
                   "│ -->                                        │", emptyBoxRow, emptyBoxRow, boxBottom});
}

// The name field of a box: an empty text edited at column c + 6, row r + 3.
std::string askName(int c, int r) {
    setBackground(settings.colors[windowBackground]);
    setForeground(settings.colors[windowText]);
    placeCursor(r + 3, c + 6);
    std::string text;
    editLine(text, nameFieldLength);
    return text;
}

void showChosenName(int c, int r) {
    writeAt(r + 3, c + 6, currentAttr, textLeft(catalogFileName, nameFieldLength));
}

// The one place catalogIoError is set from a read or write.
bool noteResult(CatalogResult result) {
    catalogIoError = !result.ok();
    return result.ok();
}

void clearDialog(int c, int r) { clearArea(c, r, c + 45, r + 6, screenBackground); }

// DOS names have no case; on Linux the upper-cased name is taken only when
// no file of the typed spelling exists.
void applyNameCase() {
    catalogFileName = dosCaseName(catalogFileName);
}

// Another interactive Nelox has the catalog being loaded loaded too.
bool loadedElsewhere = false;

// Another program (a script's --read) writing the catalog holds it
// exclusively; the load waits for it, saying so, until Esc gives up. True
// with the catalog held (or absent), so nobody writes it while it is loaded.
bool holdAfterWriter(int c, int r) {
    if (holdCatalog(catalogFileName, &loadedElsewhere) != LockResult::held) return true;
    writeAt(r + 5, c + 3, blinkingWindowText(), "Being written by another Nelox: waiting");
    for (;;) {
        showGrid();
        usleep(100000);
        while (keyWaiting())
            if (getKey() == keyEsc) return false;
        if (holdCatalog(catalogFileName, &loadedElsewhere) != LockResult::held) break;
    }
    writeAt(r + 5, c + 1, windowColors(), std::string(44, ' '));
    return true;
}

// A message on the menu rows, in capitals; its key is taken, so that it
// cannot act as the next command.
void tellAndWait(std::string text) {
    upperCaseInPlace(text);
    showMessage(" " + text + " ");
    (void)readKey();
}

std::string reasonText(int err) { return std::strerror(err ? err : EIO); }

// Why a load read nothing: the line says where the file went wrong.
std::string loadFailure(const CatalogResult& result) {
    std::string where = " at line " + std::to_string(result.line);
    if (result.damaged) return "catalog file damaged" + where + ": not loaded";
    return "catalog file unreadable" + where + " (" + reasonText(result.err) + "): not loaded";
}

// An existing name that cannot be opened is not a new file: say why, and
// keep it from being replaced by a save of the empty catalog.
void refuseUnopened(const std::string& name, int err) {
    noteUnloadedCatalog(name);
    std::string why = notAFileReason(fileKind(name));
    tellAndWait("cannot open catalog file: " + (why.empty() ? reasonText(err) : why));
}

// The name as a question shows it: its end, when it is too long for the row.
std::string shortened(const std::string& name, int room) {
    std::u32string points = toCodePoints(name);
    if (points.size() <= size_t(room)) return name;
    return "..." + toUtf8(points.substr(points.size() - size_t(room - 3)));
}

// A save over a file that could not be loaded would destroy what this
// session never read: asked first, naming the file. Y forgets it.
bool mayReplaceUnloaded(const std::string& name) {
    if (!isUnloadedCatalog(name)) return true;
    const std::string question = " COULD NOT BE LOADED: REPLACE IT? (Y/N) ";
    std::string text = " " + shortened(name, 78 - textLength(question)) + question;
    menuRows();
    menuLine(std::max(1, (80 - textLength(text)) / 2 + 1), 23, text);
    bool yes = readAnswer("YN") == 'Y';
    if (yes) forgetUnloadedCatalog(name);
    return yes;
}

// A FIFO, a device or a loop of links given as the catalog is refused with
// the reason; a save would put a regular file in its place.
bool writablePlace(const std::string& name) {
    std::string why = notAFileReason(fileKind(name));
    if (!why.empty()) tellAndWait("cannot write the catalog there: " + why);
    return why.empty();
}

// Y in the save question. Esc in the name field gives up saving and goes on;
// a save that failed does not, since the caller would then throw the
// unsaved changes away. The catalog stays changed, so the next load or exit
// asks again.
bool savedOrGivenUp(int column, int row) {
    saveCatalogDialog(column, row);
    return editKey == keyEsc || !catalogChanged;
}

}  // namespace

void saveCatalogDialog(int column, int row) {
    HelpScope help(HelpTopic::catalogFile);
    int c = column, r = row;
    prepareMenuLines(33, "<ESC> to exit");
    drawNameBox(c, r, "┌────────── Write Catalog to disk ───────────┐", "│ Enter catalog name (default= ");
    std::string text = askName(c, r);
    if (editKey != keyEsc) {
        if (!text.empty()) catalogFileName = text;
        showChosenName(c, r);
        if (!writablePlace(catalogFileName) || !mayReplaceUnloaded(catalogFileName) || !settleChangedFile(c, r)) {
            clearDialog(c, r);
            return;
        }
        writeAt(r + 5, c + 10, blinkingWindowText(), "Writing catalog to disk...");
        showGrid();
        if (noteResult(writeCatalogFile(catalogFileName))) {
            catalogChanged = false;
            resetCatalogJournal();
            // The saved file is a new one: the lock moves to it.
            if (holdCatalog(catalogFileName) == LockResult::held) showMessage(" CATALOG FILE IN USE BY ANOTHER NELOX ");
        }
    }
    clearDialog(c, r);
}

bool askSaveChanges(int column, int row) {
    HelpScope help(HelpTopic::catalogFile);
    int c = column, r = row;
    bool goAhead = true;
    if (catalogChanged) {
        prepareMenuLines(34, "<ESC> to abort");
        drawBox(c, r, {"┌────────────────────────────────────────────┐", emptyBoxRow,
                       "│ Changes have been made to the current      │",
                       "│ catalog-- do you wish to save it to disk   │",
                       "│ before continuing? (Y/N)                   │", emptyBoxRow, boxBottom});
        placeCursor(r + 4, c + 21);
        setBackground(settings.colors[windowBackground]);
        setForeground(settings.colors[windowText] + 128);
        writeText("(Y/N)");
        int answer = readAnswer("\x1BNY");
        if (answer == keyEsc) goAhead = false;
        else if (answer == 'Y') goAhead = savedOrGivenUp(column, row);
    }
    clearDialog(c, r);
    return goAhead;
}

void loadCatalogDialog(int column, int row) {
    HelpScope help(HelpTopic::catalogFile);
    int c = column, r = row;
    catalogIoError = false;
    outOfMemory = false;
    if (askSaveChanges(column, row)) {
        CatalogResult read;
        newCatalog();
        releaseHeldCatalog();
        for (bool done = false; !done;) {
            prepareMenuLines(33, "<ESC> to exit");
            drawNameBox(c, r, "┌────────── Read Catalog from disk ──────────┐", "│  Enter catalog name (default=");
            std::string text = askName(c, r);
            if (editKey == keyEsc) break;
            if (compareNames(text, " ") > 0) catalogFileName = text;
            applyNameCase();
            showChosenName(c, r);
            int blink = blinkingWindowText();
            if (!holdAfterWriter(c, r)) break;
            errno = 0;
            if (openCatalogInput(catalogFileName)) {
                writeAt(r + 5, c + 10, blink, "Reading catalog from disk...");
                showGrid();
                read = readSubtree(catalogRoot);
                noteResult(read);
                closeCatalogInput();
                done = true;
            } else if (int err = errno; err != ENOENT) {
                refuseUnopened(catalogFileName, err);
            } else {
                writeAt(r + 5, c + 15, blink, "New File? (Y/N)");
                done = readAnswer("YN") == 'Y';
            }
        }
        if (catalogIoError || outOfMemory) {
            // The memory message has been shown already.
            bool shortOfMemory = outOfMemory;
            noteUnloadedCatalog(catalogFileName);
            newCatalog();
            releaseHeldCatalog();
            if (!shortOfMemory) tellAndWait(loadFailure(read));
        } else if (loadedElsewhere) {
            showMessage(" CATALOG FILE ALSO LOADED IN ANOTHER NELOX: SAVES OFFER TO MERGE ");
        }
    }
    clearDialog(c, r);
}
