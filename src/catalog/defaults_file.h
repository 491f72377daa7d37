// The defaults file: Settings saved as 41 lines of text. A name without a
// directory is looked for in the current directory, then in the user's
// settings directory (platform/user_dirs.h).
#pragma once
#include <string>

// Takes the settings from the file found for name; false, with the settings
// left as they were, when there is none to read.
bool readDefaults(const std::string& name);
// What writing the defaults file came to: written, or the message that says
// why not (the old file is then left as it was).
struct DefaultsWrite {
    std::string refusal;
    bool ok() const { return refusal.empty(); }
};
[[nodiscard]] DefaultsWrite writeDefaults(const std::string& name);
// The file that writeDefaults(name) would write.
std::string defaultsWritePath(const std::string& name);
