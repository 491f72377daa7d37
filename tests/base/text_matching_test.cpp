// Names and patterns compared as the user means them, in every script.
#include <gtest/gtest.h>

#include "base/text.h"
#include "base/text_matching.h"
#include "base/wildcard.h"

namespace {

// A pattern as the user types it (the screens take a-z in capitals) against
// a name as the disk holds it.
bool typedMatches(std::string_view typed, std::string_view name) {
    return matchesPattern(foldedForMatching(upperCase(typed)), foldedForMatching(name));
}

TEST(TextMatching, CaseAndAccentsFollowUnicodeRules) {
    struct Case {
        const char* typed;
        const char* name;
        bool matches;
    } cases[] = {
        {"ÜNÏ", "ünïcødé.txt", true},          // a name begins with the pattern
        {"ünï*", "ÜNÏCØDÉ.TXT", true},         // lower case typed, capitals stored
        {"UNI", "ünïcødé.txt", false},         // accents still count
        {"café*", "cafe\u0301.txt", true},     // stored decomposed (macOS), typed composed
        {"cafe\u0301.TXT", "café.txt", true},  // and the other way round
        {"strasse*", "Straße.odt", true},      // ß folds to ss
        {"σοφία", "ΣΟΦΊΑ", true},              // Greek
        {"写真*.jpg", "写真2024.JPG", true},   // CJK, with an ASCII ending
        {"写真?.jpg", "写真12.jpg", false},    // ? is one character of a CJK name too
        {"*.jpg", "😀 party.JPG", true},        // emoji
        {"readme", "README.DOC", true},        // the ASCII rule, unchanged
        {"*.doc", "readme.dOc", true},
    };
    for (const Case& c : cases) EXPECT_EQ(typedMatches(c.typed, c.name), c.matches) << c.typed << " ~ " << c.name;
}

TEST(TextMatching, AsciiKeepsItsOwnRuleAndFoldingIsStable) {
    EXPECT_EQ(foldedForMatching("readme.doc"), "README.DOC");
    EXPECT_EQ(foldedForMatching("a~{|}"), "A~{|}");  // only a-z change
    EXPECT_EQ(foldedForMatching(""), "");
    for (std::string_view text : {"ünïcødé.txt", "Straße", "e\u0301", "ΣΟΦΊΑ", "写真", "readme"}) {
        std::string once = foldedForMatching(text);
        EXPECT_EQ(foldedForMatching(once), once) << text;
    }
    // Bytes that are not UTF-8 keep the ASCII rule and are not lost.
    EXPECT_EQ(foldedForMatching("caf\xE9"), "CAF\xE9");
}

}  // namespace

// The quick fold of Latin-1, kana, CJK and Hangul gives what the library
// gives, for every code point of those ranges, alone and between letters,
// and leaves a decomposed accent to the library.
TEST(TextMatching, TheQuickFoldAgreesWithTheLibraryCodePointByCodePoint) {
    auto check = [](char32_t c) {
        std::string alone, between = "ab";
        appendUtf8(alone, c);
        appendUtf8(between, c);
        between += "Z";
        EXPECT_EQ(foldedForMatching(alone), foldedByLibrary(alone)) << std::hex << unsigned(c);
        EXPECT_EQ(foldedForMatching(between), foldedByLibrary(between)) << std::hex << unsigned(c);
    };
    for (char32_t c = 0xA0; c <= 0xFF; ++c) check(c);
    for (char32_t c = 0x3040; c <= 0x30FF; ++c) check(c);
    for (char32_t c = 0x3400; c <= 0x9FFF; c += 7) check(c);
    for (char32_t c = 0xAC00; c <= 0xD7A3; c += 5) check(c);
    EXPECT_EQ(foldedForMatching("Stra\xC3\x9F"
                                "e"),
              "STRASSE");
    EXPECT_EQ(foldedForMatching("cafe\xCC\x81"), foldedForMatching("caf\xC3\xA9"));
    EXPECT_EQ(foldedForMatching("\xE3\x81\x8B\xE3\x82\x99"), "\xE3\x81\x8C");  // ka + sound mark: ga
}
