#include <gtest/gtest.h>

#include "base/text.h"

namespace {

using namespace std::string_literals;

// Bytes that are not UTF-8 must fall back to the legacy reading; a lax check
// would keep them and hand invalid UTF-8 to the catalog file.
TEST(Utf8Check, AcceptsOnlyWellFormedSequences) {
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"ASCII", "abc", true},
        {"two bytes", "\xC3\xA9", true},
        {"three bytes", "\xE2\x82\xAC", true},
        {"four bytes, highest", "\xF4\x8F\xBF\xBF", true},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"lead F5", "\xF5\x80\x80", false},
        {"lead F8", "\xF8\x88\x80\x80\x80", false},
        {"lead FF", "\xFF\x80\x80", false},
        {"lone continuation", "\x80", false},
        {"cut sequence", "\xE2\x82", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.what;
}

TEST(Utf8Check, InvalidBytesFallBackToTheLegacyEncodings) {
    // F5h-FFh read as Latin-1 in names and as code page 437 in file lines.
    EXPECT_EQ(decodeFileName("x\xF5\x80\x80"), "xõ??");
    EXPECT_EQ(decodeFileLine("\xFE\x80\x80"), "■ÇÇ");
    EXPECT_TRUE(isValidUtf8(decodeFileName("\xFF\xBF\xBF")));
    EXPECT_EQ(textLength("\xF5\x80\x80"), 3);
}

}  // namespace
