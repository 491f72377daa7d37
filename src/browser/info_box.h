// The information box beside the list: volume, path, size, date and comment
// of the entry under the bar.
#pragma once
#include <string>

#include "browser/entry_list.h"

// The box is on the screen; every cursor placement refills it. Set by
// showInfoFrame, cleared by hideInfoBox and when the View command ends.
extern bool infoBoxShown;
void resetInfoBox();

void showInfoFrame();
void hideInfoBox();
// Writes the details of entry index into the box; nothing for an index below 1.
void fillInfoBox(EntryList& list, int index);
void toggleInfoBox();
