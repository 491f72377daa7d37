// The editor of the include and exclude masks and their two switches.
#pragma once

// Runs until Esc, changing the masks and switches of settings in place.
void maskEditor();
// The bar back on the first exclude mask.
void resetMaskEditor();

struct HelpText;
// What F1 shows on this screen.
extern const HelpText masksHelp;
