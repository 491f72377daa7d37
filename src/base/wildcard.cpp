#include "base/wildcard.h"

#include <string>

#include "base/text.h"

namespace {

// Bytes of the character at text[at]: a UTF-8 sequence, or one byte that is
// not UTF-8 (a character of its own, equal only to the same byte).
size_t characterBytes(std::string_view text, size_t at) {
    if (static_cast<unsigned char>(text[at]) < 0x80) return 1;
    char32_t point;
    int length = utf8SequenceAt(text, at, &point);
    return length ? size_t(length) : 1;
}

bool sameCharacter(std::string_view p, size_t i, size_t bytes, std::string_view n, size_t j) {
    if (p[i] != n[j]) return false;
    if (bytes == 1) return static_cast<unsigned char>(p[i]) < 0x80 || characterBytes(n, j) == 1;
    if (characterBytes(n, j) != bytes) return false;
    for (size_t k = 1; k < bytes; ++k)
        if (p[i + k] != n[j + k]) return false;
    return true;
}

// Glob matching with backtracking to the last star, on the bytes: a
// character of the pattern matches when its bytes are the name's, "?" and
// the star step over whole characters. A star is tried only while a
// character of the name is left, so A* does not match A.
bool globMatch(std::string_view p, std::string_view n) {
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
        if (i < m && j < len && p[i] != '*') {
            if (p[i] == '?') {
                ++i;
                j += characterBytes(n, j);
                continue;
            }
            size_t bytes = characterBytes(p, i);
            if (sameCharacter(p, i, bytes, n, j)) {
                i += bytes;
                j += bytes;
                continue;
            }
        }
        if (starI == std::string::npos || starJ >= len) return false;
        i = starI + 1;
        starJ += characterBytes(n, starJ);
        j = starJ;
    }
}

}  // namespace

bool matchesPattern(std::string_view pattern, std::string_view name) {
    if (name.substr(0, pattern.size()) == pattern) return true;
    return globMatch(pattern, name);
}
