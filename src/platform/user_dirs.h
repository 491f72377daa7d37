// The user's own directories, as the XDG base directory rules name them.
#pragma once
#include <string>

// Where Nelox keeps the user's settings: $XDG_CONFIG_HOME/nelox, or
// ~/.config/nelox when that is unset, empty or not an absolute path; empty
// when there is no home directory either. The directory may not exist.
std::string userConfigDirectory();
