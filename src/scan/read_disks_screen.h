// The Update command: the "Read disks into catalog" screen.
#pragma once
#include <string>

// Shown as "Last Vol. Read"; "<none>" at start-up.
extern std::string lastVolumeRead;

void readDisksScreen();
