// The Set-defaults screen.
#pragma once
#include <string>

void settingsMenu();
// The settings screens back as a run starts.
void resetSettingsScreens();
// W of the menu: writes the defaults file, clearing the menu rows first and
// saying why when it was not written.
void writeDefaultsFromMenu(const std::string& name);

struct HelpText;
// What F1 shows on this screen.
extern const HelpText setDefaultsHelp;
