// The defaults file: Settings saved as 41 lines of text. A name without a
// directory is looked for in the current directory, then in the user's
// settings directory (platform/user_dirs.h).
#pragma once
#include <string>

void readDefaults(const std::string& name);
void writeDefaults(const std::string& name);
// The file that writeDefaults(name) would write.
std::string defaultsWritePath(const std::string& name);
