#include <gtest/gtest.h>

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
};

TEST(Wildcard, MatchesLikeTheRecursiveRule) {
    for (const Case& c : cases) {
        EXPECT_EQ(matchesPattern(c.pattern, c.name), c.matches)
            << "pattern '" << c.pattern << "' name '" << c.name << "'";
    }
}

// The rule as written: prefix, then recursion with the star tried only while
// characters are left. Checked against the fast matcher on many short texts.
bool reference(const std::string& p, const std::string& n, size_t i, size_t j) {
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

}  // namespace
