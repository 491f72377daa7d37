// The Set-defaults screen.
#pragma once

void settingsMenu();

struct HelpText;
// What F1 shows on this screen.
extern const HelpText setDefaultsHelp;
