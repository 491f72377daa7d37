// The statistics screen: bar charts over the whole terminal of the files and
// bytes by type, extension, year and size class, the volumes' used and free
// space and the biggest files, for the browser level it was opened from, the
// whole catalog or one volume.
#pragma once
#include "browser/entry_list.h"

// T in the main menu (level none) and in the browser. The screen underneath
// comes back as it was.
void statsScreen(const EntryList* level);

struct HelpText;
extern const HelpText statsHelp;
