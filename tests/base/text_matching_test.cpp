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

namespace {

std::string utf8Of(std::initializer_list<char32_t> points) {
    std::string out;
    for (char32_t c : points) appendUtf8(out, c);
    return out;
}

}  // namespace

// The table fold gives what the library gives for every code point: alone,
// after a letter it might compose with, and before a combining accent.
TEST(TextMatching, EveryCodePointFoldsAsTheLibraryFoldsIt) {
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c == 0xD800) c = 0xE000;
        for (const std::string& text : {utf8Of({c}), utf8Of({'e', c}), utf8Of({c, 0x301, 'z'})})
            ASSERT_EQ(foldedForMatching(text), foldedByLibrary(text)) << std::hex << unsigned(c);
    }
}

// Texts mixed from the code points that fold together with their
// neighbours: accents of several classes (reordered and composed), Hangul
// jamo that compose into syllables, Indic vowel signs that compose with the
// letter before, kana sound marks, and letters whose fold is longer.
TEST(TextMatching, MixedTextsFoldAsTheLibraryFoldsThem) {
    const char32_t alphabet[] = {'a',    'E',    'k',    0xE9,   0x301,  0x308,  0x323,  0x327,  0x345,  0x399,  0x3B9,
                                 0x1100, 0x1161, 0x11A8, 0xAC00, 0x9C7,  0x9BE,  0x9D7,  0xB47,  0xB3E,  0x304B, 0x3099,
                                 0x309A, 0xDF,   0x130,  0xFB03, 0x1F80, 0x212B, 0x2126, 0x1E9E, 0x4E00, 0x1F600};
    uint32_t seed = 20261226;
    for (int round = 0; round < 40000; ++round) {
        std::string text;
        seed = seed * 1103515245u + 12345u;
        int length = 1 + int(seed >> 16) % 7;
        for (int k = 0; k < length; ++k) {
            seed = seed * 1103515245u + 12345u;
            appendUtf8(text, alphabet[(seed >> 16) % std::size(alphabet)]);
        }
        ASSERT_EQ(foldedForMatching(text), foldedByLibrary(text)) << text;
    }
    EXPECT_EQ(foldedForMatching("Stra\xC3\x9F"
                                "e"),
              "STRASSE");
    EXPECT_EQ(foldedForMatching("cafe\xCC\x81"), foldedForMatching("caf\xC3\xA9"));
    EXPECT_EQ(foldedForMatching("\xE3\x81\x8B\xE3\x82\x99"), "\xE3\x81\x8C");          // ka + sound mark: ga
    EXPECT_EQ(foldedForMatching(utf8Of({0x1100, 0x1161, 0x11A8})), utf8Of({0xAC01}));  // jamo make a syllable
}

// Text that is not UTF-8 anywhere in it, after ASCII or after other
// scripts, keeps the ASCII rule and loses no byte.
TEST(TextMatching, TextThatIsNotUtf8KeepsItsBytes) {
    for (std::string_view text : {"caf\xE9",
                                  "\xC3\xBC"
                                  "ber\xFF",
                                  "e\xCC\x81x\xC0\xAF", "\xE3\x81"}) {
        std::string expected(text);
        upperCaseInPlace(expected);
        EXPECT_EQ(foldedForMatching(text), expected);
    }
}
