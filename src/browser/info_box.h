// The information box beside the list: volume, path, size, date and comment
// of the entry under the bar.
#pragma once
#include <string>

#include "browser/entry_list.h"

// The box is on the screen; every cursor placement refills it. Set by
// showInfoFrame, cleared by hideInfoBox and when the View command ends.
extern bool infoBoxShown;
void resetInfoBox();

// Where the box sits: moved by whole rows and columns from its place on the
// standard screen (the wide browser puts it below its list). Back at its
// own place on every reset.
struct InfoBoxShift {
    int rows = 0, columns = 0;
};
extern InfoBoxShift infoBoxShift;
// The comment lines' window, moved with the box: columns 35-74, rows 11-12.
void setCommentWindow();

void showInfoFrame();
void hideInfoBox();
// Writes the details of entry index into the box; nothing for an index below 1.
void fillInfoBox(EntryList& list, int index);
void toggleInfoBox();
