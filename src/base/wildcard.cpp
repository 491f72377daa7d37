#include "base/wildcard.h"

#include "base/text.h"

namespace {

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Glob matching with backtracking to the last star. A star is tried only while
// a character of the name is left, so A* does not match A.
template <class Text>
bool globMatch(const Text& p, const Text& n) {
    size_t m = p.size(), len = n.size();
    size_t i = 0, j = 0;
    size_t starI = std::string::npos, starJ = 0;
    for (;;) {
        if (i < m && p[i] == '*' && j < len) {
            starI = i++;
            starJ = j;
            continue;
        }
        if (i >= m && j >= len) return true;
        if (i < m && j < len && p[i] != '*' && (p[i] == '?' || p[i] == n[j])) {
            ++i;
            ++j;
            continue;
        }
        if (starI == std::string::npos || starJ >= len) return false;
        i = starI + 1;
        j = ++starJ;
    }
}

}  // namespace

bool matchesPattern(std::string_view pattern, std::string_view name) {
    if (name.substr(0, pattern.size()) == pattern) return true;
    if (isAscii(pattern) && isAscii(name)) return globMatch(pattern, name);
    return globMatch(toCodePoints(pattern), toCodePoints(name));
}
