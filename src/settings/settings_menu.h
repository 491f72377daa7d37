// The Set-defaults screen.
#pragma once

void settingsMenu();
// The settings screens back as a run starts.
void resetSettingsScreens();
