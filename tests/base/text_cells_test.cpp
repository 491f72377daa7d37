// Text wrapped into rows of cells, as the details box shows a long value.
#include <gtest/gtest.h>

#include "base/text_cells.h"

namespace {

TEST(WrapToCells, BreaksAfterPunctuationOrSpaceAndCutsWhatIsLeft) {
    struct Case {
        const char* text;
        int cells, rows;
        std::vector<std::string> expected;
    } cases[] = {
        {"", 10, 3, {}},
        {"short", 10, 3, {"short"}},
        {"exactly10!", 10, 3, {"exactly10!"}},
        // The longest MIME types: broken after a dot or a dash.
        {"application/vnd.openxmlformats-officedocument.presentationml.presentation",
         50,
         3,
         {"application/vnd.openxmlformats-officedocument.", "presentationml.presentation"}},
        {"one two three four", 9, 3, {"one two", "three", "four"}},
        // No place to break in the row's second half: where the cells run out.
        {"abcdefghijklmnop", 6, 3, {"abcdef", "ghijkl", "mnop"}},
        {"a.bcdefghijk", 6, 3, {"a.bcde", "fghijk"}},
        // More than the rows hold: the last one says so.
        {"abcdefghijklmnopqrstuvwxyz", 6, 2, {"abcdef", "ghi..."}},
        // Wide characters take two cells each; one wider than the row goes in alone.
        {"日本語の歌のタイトル", 6, 3, {"日本語", "の歌の", "タ..."}},
        {"日本", 1, 3, {"日", "本"}},
        // Accents stored apart from their letters are one cell with them.
        {"Cafe\xcc\x81 del Mar", 9, 3, {"Caf\xc3\xa9 del", "Mar"}},
    };
    for (const Case& c : cases) EXPECT_EQ(wrapToCells(c.text, c.cells, c.rows), c.expected) << c.text;
}

}  // namespace
