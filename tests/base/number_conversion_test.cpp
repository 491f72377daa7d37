#include <gtest/gtest.h>

#include <utility>

#include "base/number_conversion.h"

namespace {

// The free-space search and the catalog file's size field.
TEST(ParseRealNumber, TakesSignDigitsFractionAndExponentOnly) {
    struct Case {
        const char* text;
        bool valid;
        double value;
    } cases[] = {
        {"360000", true, 360000},
        {"  -5", true, -5},
        {"+1.5", true, 1.5},
        {"2E3", true, 2000},
        {"2e-1", true, 0.2},
        {"1.", false, 0},
        {".5", false, 0},
        {"", false, 0},
        {"12K", false, 0},
        {"1 ", false, 0},
        {"E5", false, 0},
        {"1e", false, 0},
        {"-", false, 0},
        {"  ", false, 0},
        // Beyond a double: never infinity, never a silent 0.
        {"1e999", false, 0},
        {"-1E400", false, 0},
        {"1e-999", false, 0},
    };
    for (const Case& c : cases) {
        double value = 0;
        EXPECT_EQ(parseRealNumber(c.text, value), c.valid) << c.text;
        if (c.valid) { EXPECT_EQ(value, c.value) << c.text; }
    }
}

// The options' counts: the limit holds whichever digit would pass it.
TEST(ParseBoundedNumber, TakesDigitsUpToTheLimit) {
    struct Case {
        const char* text;
        int64_t limit;
        bool valid;
        int64_t value;
    } cases[] = {
        {"0", 0, true, 0},
        {"86400", 86400, true, 86400},
        {"007", 9, true, 7},
        {"86401", 86400, false, 0},
        {"864009", 86400, false, 0},
        {"7", 5, false, 0},
        {"9223372036854775807", INT64_MAX, true, INT64_MAX},
        {"9223372036854775808", INT64_MAX, false, 0},
        {"99999999999999999999", INT64_MAX, false, 0},
        {"", 10, false, 0},
        {"+1", 10, false, 0},
        {"-1", 10, false, 0},
        {" 1", 10, false, 0},
        {"1 ", 10, false, 0},
        {"1e3", 10000, false, 0},
    };
    for (const Case& c : cases) {
        int64_t value = -5;
        EXPECT_EQ(parseBoundedNumber(c.text, c.limit, value), c.valid) << c.text;
        EXPECT_EQ(value, c.valid ? c.value : -5) << c.text;
    }
}

TEST(ParseByteCount, TakesDigitsWithAUnitOfItsList) {
    constexpr int64_t k = 1024, big = int64_t(1) << 50;
    struct Case {
        const char* text;
        const char* units;
        int64_t limit;
        bool valid;
        int64_t bytes;
    } cases[] = {
        {"9999", "KMG", big, true, 9999},
        {"64K", "KMG", big, true, 64 * k},
        {"2m", "KMG", big, true, 2 * k * k},
        {"3G", "KMG", big, true, 3 * k * k * k},
        {"1t", "KMGT", INT64_MAX, true, k * k * k * k},
        {"1T", "KMG", big, false, 0},
        {"1048576G", "KMG", big, true, big},
        {"1048577G", "KMG", big, false, 0},
        {"99999999999999G", "KMG", big, false, 0},
        {"8388608T", "KMGT", INT64_MAX, false, 0},
        {"", "KMG", big, false, 0},
        {"K", "KMG", big, false, 0},
        {"1.5M", "KMG", big, false, 0},
        {"12Q", "KMG", big, false, 0},
        {"-5", "KMG", big, false, 0},
        {"1KK", "KMG", big, false, 0},
    };
    for (const Case& c : cases) {
        int64_t bytes = -5;
        EXPECT_EQ(parseByteCount(c.text, c.units, c.limit, bytes), c.valid) << c.text;
        EXPECT_EQ(bytes, c.valid ? c.bytes : -5) << c.text;
    }
}

// The catalog file's attribute and date fields.
TEST(ParseWholeNumber, TakesSignAndDigitsWithin64Bits) {
    struct Case {
        const char* text;
        bool valid;
        int64_t value;
    } cases[] = {
        {"0", true, 0},
        {"+24", true, 24},
        {"-1", true, -1},
        {" 7", true, 7},
        {"9223372036854775807", true, INT64_MAX},
        {"9223372036854775808", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"1.0", false, 0},
        {"1e3", false, 0},
        {"$10", false, 0},
        {"12 ", false, 0},
        {"\t1", false, 0},
    };
    for (const Case& c : cases) {
        int64_t value = 0;
        EXPECT_EQ(parseWholeNumber(c.text, value), c.valid) << c.text;
        if (c.valid) { EXPECT_EQ(value, c.value) << c.text; }
    }
}

TEST(ParseInteger, AcceptsSignDecimalAndHex) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"0", 0},          {"21", 21},       {"+8", 8},          {"-7", -7},       {"  42", 42},
        {"$FF", 255},      {"$ff", 255},     {"-$10", -16},      {"$7FFF", 32767}, {"$FFFF", -1},
        {"$8000", -32768}, {"32767", 32767}, {"-32768", -32768}, {"007", 7},
    };
    for (const Case& c : cases) {
        int value = 99;
        EXPECT_TRUE(parseInteger(c.text, value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(ParseInteger, RefusesEverythingElseWithValueZero) {
    const char* cases[] = {
        "",    "   ",   "+",      "-",      "$",    "+$",  "12 ",
        "1 2", "abc",   "12a",    "$FG",    "0x10", "--1", "+-1",
        "1.5", "32768", "-32769", "$10000", "\x1b", "\t5", "99999999999999999999",
    };
    for (const char* text : cases) {
        int value = 99;
        EXPECT_FALSE(parseInteger(text, value)) << '"' << text << '"';
        EXPECT_EQ(value, 0) << text;
    }
}

TEST(GroupedDigits, CommasEveryThreeDigitsFromTheRight) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {123456, "123,456"},
        {1234567, "1,234,567"},
        {18446744073709551615u, "18,446,744,073,709,551,615"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(groupedDigits(n), text);
}

}  // namespace
