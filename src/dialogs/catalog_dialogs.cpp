#include "dialogs/catalog_dialogs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/settings.h"
#include "base/text.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_journal.h"
#include "catalog/catalog_lock.h"
#include "catalog/catalog_origin.h"
#include "catalog/catalog_tree.h"
#include "catalog/entry_details.h"
#include "catalog/own_files.h"
#include "catalog/rescue_copy.h"
#include "catalog/unloaded_catalog.h"
#include "dialogs/catalog_merge.h"
#include "platform/file_io.h"
#include "screen/console.h"
#include "screen/display.h"
#include "screen/grid.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"
#include "screen/line_editor.h"

// F1 on this screen.
const HelpText catalogFileHelp{"Help: Catalog file",
                               {
                                   "Type the name of the catalog file, or press Enter for the one shown.",
                                   "  Enter  take the name            Esc  cancel",
                                   "  A name that names no file yet is offered as a new catalog (Y/N).",
                                   "  Before a load or the exit, unsaved changes are offered for saving:",
                                   "  Y saves, N drops them, Esc goes back.",
                                   helpDiffers,
                                   "  A name is taken as typed when that file exists, else in capitals.",
                                   "  A save writes a new file and renames it over the old one.",
                               }};

namespace {
// Another interactive Nelox has the catalog being loaded loaded too.
bool loadedElsewhere = false;
}  // namespace

void newCatalogShown() {
    menuRows();
    menuLine(30, menuRow(23), "...one moment please...");
    newCatalog();
}

void resetCatalogDialogs() {
    loadedElsewhere = false;
    resetUnloadedCatalogs();
    resetCatalogMerge();
}

namespace {

constexpr int nameFieldLength = 39;
const std::string emptyBoxRow = "│" + std::string(44, ' ') + "│";
const char* const boxBottom = "└────────────────────────────────────────────┘";

int blinkingWindowText() { return settings.colors[windowBackground] * 16 + settings.colors[windowText] + 128; }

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
    drawBox(c, r,
            {top, emptyBoxRow, prompt + padRight(catalogFileName, 12) + ") │",
             "│ -->                                        │", emptyBoxRow, emptyBoxRow, boxBottom});
}

// The name field of a box: an empty text edited at column c + 6, row r + 3.
EditedLine askName(int c, int r) {
    setBackground(settings.colors[windowBackground]);
    setForeground(settings.colors[windowText]);
    placeCursor(r + 3, c + 6);
    return editLine("", nameFieldLength);
}

void showChosenName(int c, int r) { writeAt(r + 3, c + 6, currentAttr, textLeft(catalogFileName, nameFieldLength)); }

void clearDialog(int c, int r) { clearArea(c, r, c + 45, r + 6, screenBackground); }

// DOS names have no case; on Linux the upper-cased name is taken only when
// no file of the typed spelling exists.
void applyNameCase() { catalogFileName = dosCaseName(catalogFileName); }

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
// session never read: asked first, naming the file and why.
bool mayReplaceUnloaded(const std::string& name) {
    const std::string question = " COULD NOT BE LOADED: REPLACE IT? (Y/N) ";
    std::string text = " " + shortened(name, 78 - textLength(question)) + question;
    menuRows();
    menuLine(std::max(1, (80 - textLength(text)) / 2 + 1), menuRow(23), text);
    return readAnswer("YN") == 'Y';
}

// Y in the save question: the caller goes on only once the changes are
// saved. Esc in the name field, a refusal or a failed save go back with the
// changes kept, since going on would throw them away.
bool savedOrGivenUp(int column, int row) {
    saveCatalogDialog(column, row);
    return !catalogChanged;
}

// The end of a name, as much as fits in width characters.
std::string nameTail(const std::string& name, int width) {
    int length = textLength(name);
    return length <= width ? name : "…" + textMid(name, length - (width - 1), width - 1);
}

// The one question before a save replaces a file that the catalog in memory
// did not come from: Y/N, naming the file, on the dialog's last free row.
bool confirmReplacing(int c, int r, const std::string& name) {
    writeAt(r + 5, c + 2, blinkingWindowText(), "Replace " + nameTail(name, 27) + "? (Y/N)");
    bool yes = readAnswer("YN") == 'Y';
    writeAt(r + 5, c + 1, windowColors(), std::string(44, ' '));
    return yes;
}

void showDetailsProblem(const DetailsResult& details) {
    if (!details.ok) showMessage(" " + details.message + " ");
}

void sayNotSaved(const std::string& why) { showMessage(" CATALOG NOT SAVED: " + why + " "); }

// A FIFO, a device or a loop of links given as the catalog is refused with
// the reason: a save would put a regular file in its place. A directory is
// left to the save, whose failure says so.
bool writablePlace(const std::string& name) {
    FileKind kind = fileKind(name);
    std::string why = kind == FileKind::directory ? "" : notAFileReason(kind);
    if (!why.empty()) sayNotSaved(why + ": " + name);
    return why.empty();
}

// Writes the catalog under catalogFileName unless that would replace what it
// must not; own says which of the program's files the name was before it
// was chosen. False, having said why, when nothing was saved.
bool saveUnderChosenName(int c, int r, OwnFile own) {
    if (own == OwnFile::settings || own == OwnFile::rescueCopy) {
        showMessage(" " + ownFileRefusal(catalogFileName, own) + " ");
        return false;
    }
    if (!writablePlace(catalogFileName)) return false;
    bool unloaded = isUnloadedCatalog(catalogFileName);
    if (unloaded && !mayReplaceUnloaded(catalogFileName)) return false;
    // A file changed by another program, or one that could not be loaded,
    // has had its own question.
    bool changedByOther = catalogReplaced(catalogFileName);
    if (!settleChangedFile(c, r)) return false;
    if (!unloaded && !changedByOther && replacesUnknownFile(catalogFileName) &&
        !confirmReplacing(c, r, catalogFileName))
        return false;
    writeAt(r + 5, c + 10, blinkingWindowText(), "Writing catalog to disk...");
    showGrid();
    CatalogResult result;
    DetailsResult details = saveCatalogAndDetails(catalogFileName, catalogRoot, [&] {
        result = writeCatalogFile(catalogFileName, catalogRoot);
        return result.ok();
    });
    if (!result.ok()) {
        sayNotSaved(std::string(std::strerror(result.err)) + ": " + catalogFileName);
        return false;
    }
    if (!details.ok) showMessage(" " + details.message + " ");
    catalogChanged = false;
    resetCatalogJournal();
    noteCatalogOrigin(catalogFileName);
    forgetUnloadedCatalog(catalogFileName);
    // The saved file is a new one: the lock moves to it.
    if (holdCatalog(catalogFileName) == LockResult::held) showMessage(" CATALOG FILE IN USE BY ANOTHER NELOX ");
    return true;
}

// Unsaved changes of an earlier end, newer than the catalog offered, are
// named on the free menu line with how to load them.
void showNewerRescueCopy() {
    std::string copy = newerRescueCopy(catalogFileName);
    if (!copy.empty()) menuLine(1, menuRow(23), " NEWER RESCUE COPY: " + nameTail(copy, 38) + " (type it to load it)");
}

}  // namespace

void saveCatalogDialog(int column, int row) {
    HelpScope help(catalogFileHelp);
    int c = column, r = row;
    prepareMenuLines(33, "<ESC> to exit");
    drawNameBox(c, r, "┌────────── Write Catalog to disk ───────────┐", "│ Enter catalog name (default= ");
    EditedLine typed = askName(c, r);
    if (typed.end != EditEnd::esc) {
        // A save that does not happen leaves the name offered before.
        std::string previous = catalogFileName;
        std::string chosen = typed.text.empty() ? previous : typed.text;
        OwnFile own = ownFileAt(chosen);
        catalogFileName = chosen;
        showChosenName(c, r);
        if (!saveUnderChosenName(c, r, own)) catalogFileName = previous;
    }
    clearDialog(c, r);
}

bool askSaveChanges(int column, int row) {
    HelpScope help(catalogFileHelp);
    int c = column, r = row;
    bool goAhead = true;
    if (catalogChanged) {
        prepareMenuLines(34, "<ESC> to abort");
        drawBox(c, r,
                {"┌────────────────────────────────────────────┐", emptyBoxRow,
                 "│ Changes have been made to the current      │", "│ catalog-- do you wish to save it to disk   │",
                 "│ before continuing? (Y/N)                   │", emptyBoxRow, boxBottom});
        placeCursor(r + 4, c + 21);
        setBackground(settings.colors[windowBackground]);
        setForeground(settings.colors[windowText] + 128);
        writeText("(Y/N)");
        int answer = readAnswer("\x1BNY");
        if (answer == keyEsc)
            goAhead = false;
        else if (answer == 'Y')
            goAhead = savedOrGivenUp(column, row);
    }
    clearDialog(c, r);
    return goAhead;
}

void loadCatalogDialog(int column, int row) {
    HelpScope help(catalogFileHelp);
    int c = column, r = row;
    if (askSaveChanges(column, row)) {
        CatalogResult read;
        newCatalogShown();
        releaseHeldCatalog();
        for (bool done = false; !done;) {
            prepareMenuLines(33, "<ESC> to exit");
            drawNameBox(c, r, "┌────────── Read Catalog from disk ──────────┐", "│  Enter catalog name (default=");
            showNewerRescueCopy();
            EditedLine typed = askName(c, r);
            if (typed.end == EditEnd::esc) break;
            if (compareNames(typed.text, " ") > 0) catalogFileName = typed.text;
            applyNameCase();
            showChosenName(c, r);
            int blink = blinkingWindowText();
            if (!holdAfterWriter(c, r)) break;
            errno = 0;
            if (openCatalogInput(catalogFileName)) {
                writeAt(r + 5, c + 10, blink, "Reading catalog from disk...");
                showGrid();
                read = readSubtree(catalogRoot);
                if (read.outOfMemory) showMessage(catalogTooLargeText);
                if (read.ok()) noteCatalogOrigin(catalogFileName);
                if (read.ok() && !read.outOfMemory) showDetailsProblem(attachDetailsStore(catalogFileName));
                closeCatalogInput();
                done = true;
            } else if (int err = errno; err != ENOENT) {
                refuseUnopened(catalogFileName, err);
            } else {
                writeAt(r + 5, c + 15, blink, "New File? (Y/N)");
                done = readAnswer("YN") == 'Y';
            }
        }
        if (!read.ok() || read.outOfMemory) {
            noteUnloadedCatalog(catalogFileName);
            newCatalogShown();
            releaseHeldCatalog();
            // The memory message has been shown already.
            if (!read.outOfMemory) tellAndWait(loadFailure(read));
        } else if (loadedElsewhere) {
            showMessage(" CATALOG FILE ALSO LOADED IN ANOTHER NELOX: SAVES OFFER TO MERGE ");
        }
    }
    clearDialog(c, r);
}
