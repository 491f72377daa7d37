#include "browser/comments.h"

#include <string>

#include "base/memory.h"
#include "base/settings.h"
#include "base/text.h"
#include "browser/info_box.h"
#include "browser/list_box.h"
#include "catalog/catalog_journal.h"
#include "screen/console.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"
#include "screen/line_editor.h"

// F1 on this screen.
const HelpText commentsHelp{"Help: Comment",
                            {
                                "A comment of up to 80 characters, on two lines.",
                                "  Enter       keep the text        Esc  leave the comment as it was",
                                "  PgUp PgDn   keep the text and go on to the entry above or below",
                                "  Alt+C       clear the field",
                                "  Arrows Home End  move the cursor;  Del Backspace  delete",
                                helpDiffers,
                                "  Typing always inserts: there is no overwrite mode.",
                                "  An empty text removes the comment.",
                                "  Opening the editor counts as a change of the catalog.",
                            }};

std::string commentBuffer;

void resetComments() { commentBuffer.clear(); }

bool roomForComment(const CatalogNode* node) { return node->comment || freeMemory() > commentBytes; }

namespace {

// Edits one entry's comment in the box; returns how the editor ended.
EditEnd editOneComment(EntryList& list, int level, int cursor) {
    currentAttr = selectColors();
    drawListLine(list, level, level, cursor);
    return editCommentInBox(list, cursor);
}

}  // namespace

EditEnd editCommentInBox(EntryList& list, int cursor) {
    CatalogNode* node = list.entry(cursor);
    // Opening the editor counts as a change, whatever comes of it.
    catalogChanged = true;
    if (!infoBoxShown) {
        showInfoFrame();
        fillInfoBox(list, cursor);
    }
    std::string stored = node->comment ? *node->comment : std::string();
    setForeground(settings.colors[windowText]);
    setBackground(settings.colors[windowBackground]);
    setCommentWindow();
    clearWindow();
    currentAttr = windowColors();
    moveCursor(1, 1);
    EditedLine edited = editLine(stored, 90);
    std::string text = edited.text;
    // The editor takes 80 characters; a longer comment (written by hand)
    // that the user left as it was stays whole.
    if (textLength(stored) > 80 && text == textLeft(stored, 80)) text = stored;
    if (edited.end != EditEnd::esc) {
        OptionalText before = commentOf(node);
        if (text.empty()) {
            clearComment(node);
        } else {
            showMemFree();
            setComment(node, text);
        }
        noteCommentChange(node, before);
    }
    setWindow(1, 1, 80, 24);
    return edited.end;
}

void editComments(EntryList& list, int level, int& cursor) {
    HelpScope help(commentsHelp);
    for (;;) {
        if (cursor < 1 || cursor > list.count()) return;
        if (!roomForComment(list.entry(cursor))) {
            tooLittleMemory();
            return;
        }
        EditEnd end = editOneComment(list, level, cursor);
        if (end != EditEnd::pageUp && end != EditEnd::pageDown) return;
        stepListCursor(list, level, level, end == EditEnd::pageUp ? ListStep::up : ListStep::down, cursor);
        placeListCursor(list, level, level, cursor);
    }
}

void copyComment(const CatalogNode* node) { commentBuffer = node->comment ? *node->comment : std::string(); }

void pasteComment(CatalogNode* node) {
    OptionalText before = commentOf(node);
    if (commentBuffer.empty()) {
        clearComment(node);
    } else {
        if (!roomForComment(node)) {
            tooLittleMemory();
            return;
        }
        setComment(node, commentBuffer);
    }
    noteCommentChange(node, before);
    catalogChanged = true;
}
