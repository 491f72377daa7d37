// The comment commands of the browser, which work in the information box.
#pragma once
#include <string>

#include "browser/entry_list.h"
#include "screen/line_editor.h"

// The copy and paste buffer, shared by all levels for the whole run.
extern std::string commentBuffer;
void resetComments();

// The C key: edits the comment of the entry at the cursor; PgUp and PgDn
// move to the entry above or below and go on editing there.
void editComments(EntryList& list, int level, int& cursor);
// Edits the comment of entry index in the box (drawn when it is not shown)
// without touching any list; returns how the editor ended.
EditEnd editCommentInBox(EntryList& list, int index);
// A new comment needs more than its block free.
bool roomForComment(const CatalogNode* node);
void copyComment(const CatalogNode* node);
void pasteComment(CatalogNode* node);

struct HelpText;
// What F1 shows on this screen.
extern const HelpText commentsHelp;
