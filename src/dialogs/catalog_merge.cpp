#include "dialogs/catalog_merge.h"
#include "dialogs/catalog_dialogs.h"

#include <string>
#include <vector>

#include "base/settings.h"
#include "base/text.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_journal.h"
#include "catalog/catalog_lock.h"
#include "catalog/catalog_tree.h"
#include "screen/console.h"
#include "screen/display.h"
#include "screen/grid.h"
#include "screen/keyboard.h"

bool mergeHeldBack = false;

void resetCatalogMerge() { mergeHeldBack = false; }

namespace {

constexpr int boxColumns = 46, boxRows = 7, innerWidth = 44;

int blinkingWindowText() { return settings.colors[windowBackground] * 16 + settings.colors[windowText] + 128; }

// One inner row of the dialog box, in the window colours or blinking.
void boxRow(int c, int row, const std::string& text, bool blinking = false) {
    writeAt(row, c, windowColors(), "│" + std::string(innerWidth, ' ') + "│");
    writeAt(row, c + 1, blinking ? blinkingWindowText() : windowColors(), textLeft(" " + text, innerWidth));
}

// The save's question: 'M' merge, 'O' overwrite, Esc give up.
int askMergeOrOverwrite(int c, int r) {
    boxRow(c, r + 4, "Changed by another program since loaded.");
    if (mergeHeldBack) {
        boxRow(c, r + 5, "Overwrite it? (Y/N)  W in main menu merges", true);
        showGrid();
        return readAnswer("\x1BYN") == 'Y' ? int('O') : int(keyEsc);
    }
    boxRow(c, r + 5, "Merge, Overwrite or Esc? (M/O)", true);
    showGrid();
    return readAnswer("\x1BMO");
}

std::string shownKey(const EntryKey& key) {
    if (key.name.empty()) return key.volume;
    return key.location + (key.location.ends_with("\\") ? "" : "\\") + key.name;
}

std::string shownComment(const OptionalText& text) { return text ? *text : "(no comment)"; }

// Which comment stays where both changed it; false for Esc.
bool decideConflict(int c, int r, CommentConflict& conflict) {
    writeAt(r, c, windowColors(), "┌────────── Comment changed by both ─────────┐");
    boxRow(c, r + 1, textLeft(shownKey(conflict.key), innerWidth - 2));
    boxRow(c, r + 2, "Ours:   " + shownComment(conflict.ours));
    boxRow(c, r + 3, "Theirs: " + shownComment(conflict.theirs));
    boxRow(c, r + 4, "");
    boxRow(c, r + 5, "Keep Ours or Theirs? (O/T)", true);
    showGrid();
    int answer = readAnswer("\x1BOT");
    conflict.keepOurs = answer == 'O';
    return answer != keyEsc;
}

// The catalog file read into a tree of its own; none when it cannot be read
// whole.
CatalogNode* readFileTree(const std::string& path) {
    if (!openCatalogInput(path)) return nullptr;
    CatalogNode* root = newNode("root");
    setComment(root, "");
    CatalogResult result = readSubtree(root);
    if (result.outOfMemory) showMessage(catalogTooLargeText);
    closeCatalogInput();
    if (result.ok() && !result.outOfMemory) return root;
    freeDetachedSubtree(root);
    return nullptr;
}

// The file read again, this session's changes replayed onto it and the
// result made the catalog; the lock moves to the file read.
bool mergeWithFile(int c, int r) {
    CatalogLock lock;
    LockResult locked = lockCatalogShared(catalogFileName, &lock);
    if (locked == LockResult::absent) return true;  // gone meanwhile: nothing to merge
    if (locked == LockResult::held) {
        showMessage(" CATALOG FILE IN USE BY ANOTHER NELOX: NOT SAVED ");
        return false;
    }
    boxRow(c, r + 5, "         Reading catalog from disk...", true);
    showGrid();
    CatalogNode* theirs = locked == LockResult::locked ? readFileTree(catalogFileName) : nullptr;
    if (!theirs) {
        releaseCatalogLock(&lock);
        showMessage(" CATALOG FILE CANNOT BE READ TO MERGE: NOT SAVED ");
        return false;
    }
    std::vector<CommentConflict> conflicts = findConflicts(theirs);
    for (CommentConflict& conflict : conflicts)
        if (!decideConflict(c, r, conflict)) {
            freeDetachedSubtree(theirs);
            releaseCatalogLock(&lock);
            return false;
        }
    int gone = replayJournal(theirs, conflicts);
    freeDetachedSubtree(catalogRoot);
    catalogRoot = theirs;
    adoptHeldCatalog(&lock);
    if (gone > 0) showMessage(" MERGED; " + std::to_string(gone) + " CHANGED ENTRIES ARE GONE FROM THE FILE ");
    return true;
}

}  // namespace

bool settleChangedFile(int c, int r) {
    std::vector<Cell> box(size_t(boxColumns * boxRows));
    saveRect(r, c, boxRows, boxColumns, box.data());
    bool goOn = true;
    while (goOn && catalogReplaced(catalogFileName)) {
        int answer = askMergeOrOverwrite(c, r);
        restoreRect(r, c, boxRows, boxColumns, box.data());
        if (answer == 'O') break;
        goOn = answer == 'M' && mergeWithFile(c, r);
        restoreRect(r, c, boxRows, boxColumns, box.data());
    }
    return goOn;
}
