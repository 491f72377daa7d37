// The information box beside the list (volume, path, size, date and comment
// of the entry under the bar) and the comment commands that work in it.
#pragma once
#include <string>

#include "browser/entry_list.h"

// The box is on the screen; every cursor placement refills it. Set by
// showInfoFrame, cleared by hideInfoBox and when the View command ends.
extern bool infoBoxShown;
// The copy and paste buffer, shared by all levels for the whole run.
extern std::string commentBuffer;

void showInfoFrame();
void hideInfoBox();
// Writes the details of entry index into the box; nothing for an index below 1.
void fillInfoBox(EntryList& list, int index);
void toggleInfoBox();

// The C key: edits the comment of the entry at the cursor; PgUp and PgDn
// move to the entry above or below and go on editing there.
void editComments(EntryList& list, int level, int& cursor);
// Edits the comment of entry index in the box (drawn when it is not shown)
// without touching any list; returns the key that ended the editor.
int editCommentInBox(EntryList& list, int index);
// A new comment needs more than its block free.
bool roomForComment(const CatalogNode* node);
void copyComment(const CatalogNode* node);
void pasteComment(CatalogNode* node);
