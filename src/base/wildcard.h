// Wildcard name matching: "*" any run, "?" any one character. The whole
// name, dot included, is one string, characters compare exactly, and a name
// that begins with the pattern always matches.
#pragma once
#include <string_view>

bool matchesPattern(std::string_view pattern, std::string_view name);
