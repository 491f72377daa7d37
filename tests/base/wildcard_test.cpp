#include <gtest/gtest.h>

#include "base/text.h"
#include "base/wildcard.h"

namespace {

struct Case {
    const char* pattern;
    const char* name;
    bool matches;
};

const Case cases[] = {
    {"*.COM", "COMMAND.COM", true},
    {"*.COM", "COMMAND.EXE", false},
    {"*.ARC", "X.ARC", true},
    {"*.*", "README.TXT", true},
    {"*.*", "README", false},
    {"*.*", "A.", false},
    {"*.", "A.", true},
    {"READ", "README.TXT", true},
    {"READ", "READ", true},
    {"READ", "REA", false},
    {"READ*", "READ", false},
    {"READ*", "README", true},
    {"R?AD*", "README.TXT", true},
    {"???", "ABC", true},
    {"???", "AB", false},
    {"???", "ABCD", false},
    {"*X", "X", true},
    {"*X", "BOX", true},
    {"*X", "BOXY", false},
    {"A*", "A", false},
    {"A?", "A", false},
    {"*", "A", true},
    {"*", "", false},
    {"", "", true},
    {"", "ANY.TXT", true},
    {"a*", "ABC", false},
    {"            ", "README.TXT", false},
    {"*A*B", "XAYAB", true},
    {"*A*B", "XAYA", false},
    {"A**", "AB", true},
    {"?Ü*", "XÜY", true},
    {"?Ü", "XÜ", true},
    {"??", "Ü", false},
    {"?", "写", true},  // ? is one character of three bytes
    {"*真", "写真", true},
    {"写?", "写真", true},
    {"写??", "写真", false},
    {"*😀", "a😀", true},
    {"?\xBC", "Ü", false},  // a byte inside a character is no character
    {"\xC3*", "\xC3\xBC", false},
    {"\xFF", "\xFE", false},  // bytes that are not UTF-8 equal only themselves
    {"?", "\xFE", true},      // and each is one character
    {"??", "\xC3", false},
    {"\xEF\xBF\xBD", "\xFE", false},
};

TEST(Wildcard, MatchesLikeTheRecursiveRule) {
    for (const Case& c : cases) {
        EXPECT_EQ(matchesPattern(c.pattern, c.name), c.matches)
            << "pattern '" << c.pattern << "' name '" << c.name << "'";
    }
}

// The rule as written: prefix, then recursion with the star tried only while
// characters are left. Checked against the fast matcher on many short texts.
template <class Text>
bool reference(const Text& p, const Text& n, size_t i, size_t j) {
    if (i >= p.size() || j >= n.size()) return i >= p.size() && j >= n.size();
    if (p[i] == '*') {
        for (size_t k = j; k <= n.size(); ++k)
            if (reference(p, n, i + 1, k)) return true;
        return false;
    }
    if (p[i] == '?' || p[i] == n[j]) return reference(p, n, i + 1, j + 1);
    return false;
}

TEST(Wildcard, AgreesWithReferenceOnAllShortTexts) {
    const char alphabet[] = {'A', 'B', '*', '?'};
    std::vector<std::string> texts{""};
    for (int len = 1; len <= 5; ++len) {
        std::vector<std::string> longer;
        for (const std::string& t : texts)
            if (int(t.size()) == len - 1)
                for (char c : alphabet) longer.push_back(t + c);
        texts.insert(texts.end(), longer.begin(), longer.end());
    }
    for (const std::string& p : texts)
        for (const std::string& n : texts) {
            if (n.find_first_of("*?") != std::string::npos) continue;
            bool expected = n.compare(0, p.size(), p) == 0 || reference(p, n, 0, 0);
            ASSERT_EQ(matchesPattern(p, n), expected) << p << " / " << n;
        }
}

// Characters of two, three and four bytes are each one character.
TEST(Wildcard, AgreesWithReferenceOnCharactersOfSeveralBytes) {
    const char32_t alphabet[] = {'A', 0xDC, 0x5199, 0x1F600, '*', '?'};
    std::vector<std::u32string> texts{U""};
    for (size_t from = 0; from < texts.size() && texts[from].size() < 3; ++from)
        for (char32_t c : alphabet) texts.push_back(texts[from] + c);
    for (const std::u32string& p : texts)
        for (const std::u32string& n : texts) {
            if (n.find_first_of(U"*?") != std::u32string::npos) continue;
            bool expected = n.compare(0, p.size(), p) == 0 || reference(p, n, 0, 0);
            ASSERT_EQ(matchesPattern(toUtf8(p), toUtf8(n)), expected) << toUtf8(p) << " / " << toUtf8(n);
        }
}

}  // namespace
