// Texts printed outside the grid: nothing in them may act on the terminal.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

TEST(PrintableText, ControlCharactersAndBrokenBytesBecomeQuestionMarks) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"CATALOG.CAT.SAV", "CATALOG.CAT.SAV"},
        {"Grüße/×÷/日本.CAT", "Grüße/×÷/日本.CAT"},
        {"\x1b]0;owned\x07.CAT", "?]0;owned?.CAT"},
        {"a\tb\r\nc\x7f", "a?b??c?"},
        // C1 controls, as UTF-8 (U+009B CSI) and as a lone byte an 8-bit
        // terminal would obey.
        {"x\xc2\x9b"
         "2J",
         "x?2J"},
        {"x\x9b"
         "2J",
         "x?2J"},
        {"\xff\xfe", "??"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(printableText(c.in), c.out) << c.in;
}
