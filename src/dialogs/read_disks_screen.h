// The Update command: the "Read disks into catalog" screen.
#pragma once
#include <optional>
#include <string>

#include "catalog/catalog_tree.h"

// Shown as "Last Vol. Read"; "<none>" at start-up.
extern std::string lastVolumeRead;
void resetReadDisksScreen();

void readDisksScreen();

// Reads one volume from source (a drive letter, or "*" for a typed path)
// and adds it to the catalog or drops it. The volume's name, "<no label>"
// when it was left without one, nothing when it could not be read.
std::optional<std::string> acceptVolume(std::string source);

struct HelpText;
// What F1 shows on this screen.
extern const HelpText updateHelp;
