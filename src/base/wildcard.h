// Wildcard name matching: "*" any run, "?" any one character. The whole
// name, dot included, is one string, characters compare exactly, and a name
// that begins with the pattern always matches.
#pragma once
#include <string>
#include <string_view>

// The pattern; callers set it before asking matchesPattern.
extern std::string matchPattern;

bool matchesPattern(std::string_view name);
// The same test against a given pattern.
bool matchesGivenPattern(std::string_view pattern, std::string_view name);
