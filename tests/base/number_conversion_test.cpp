#include <gtest/gtest.h>

#include "base/number_conversion.h"

namespace {

TEST(ParseInteger, AcceptsSignDecimalAndHex) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"0", 0},         {"21", 21},      {"+8", 8},         {"-7", -7},      {"  42", 42},
        {"$FF", 255},     {"$ff", 255},    {"-$10", -16},     {"$7FFF", 32767}, {"$FFFF", -1},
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
        "",     "   ",   "+",      "-",     "$",     "+$",    "12 ",   "1 2",   "abc",    "12a",
        "$FG",  "0x10",  "--1",    "+-1",   "1.5",   "32768", "-32769", "$10000", "\x1b",  "\t5",
        "99999999999999999999",
    };
    for (const char* text : cases) {
        int value = 99;
        EXPECT_FALSE(parseInteger(text, value)) << '"' << text << '"';
        EXPECT_EQ(value, 0) << text;
    }
}

}  // namespace
