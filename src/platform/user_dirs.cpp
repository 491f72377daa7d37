#include "platform/user_dirs.h"

#include <cstdlib>

std::string userConfigDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/nelox";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/nelox";
    return "";
}
