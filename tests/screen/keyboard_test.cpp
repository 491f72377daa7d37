// The three ways screens read a key from the queue, and the end of a test's
// scripted keys.
#include "harness.h"

#include <stdexcept>

namespace {

class KeyboardTest : public ProgramTest {};

TEST_F(KeyboardTest, KeysAsScreensReadThem) {
    struct Case {
        const char* what;
        Key key;
        int folded, command;  // readKey, readCommandKey
        int first, second;    // readCharacterKey twice (0: nothing left)
    } cases[] = {
        {"letter", ch('q'), 'q', 'Q', 'Q', 0},
        {"capital", ch('Q'), 'Q', 'Q', 'Q', 0},
        {"beyond ASCII", ch(0xE9), 0xE9, 0xE9, 0xE9, 0},
        {"Esc", Esc, keyEsc, keyEsc, keyEsc, 0},
        {"extended key", Down, extendedKeyCode(scanDown), extendedKeyCode(scanDown), 0, 'P'},
        {"F10", F10, extendedKeyCode(scanF10), extendedKeyCode(scanF10), 0, 'D'},
        {"lone 0", ch(0), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int reader = 0; reader < 3; ++reader) {
            flushKeyboard();
            for (int code : c.key.codes) queueKey(code);
            if (reader == 0) { EXPECT_EQ(readKey(), c.folded); }
            if (reader == 1) { EXPECT_EQ(readCommandKey(), c.command); }
            if (reader == 2) {
                EXPECT_EQ(readCharacterKey(), c.first);
                if (c.second) { EXPECT_EQ(readCharacterKey(), c.second); }
            }
            EXPECT_EQ(queuedKeyCount(), 0);
        }
    }
}

TEST_F(KeyboardTest, ExtendedKeysLieAboveEveryCharacter) {
    EXPECT_GT(extendedKeyCode(0), 0x10FFFF);
    EXPECT_EQ(scanCodeAsCharacter(extendedKeyCode(scanRight)), 'M');
    EXPECT_EQ(scanCodeAsCharacter('m'), 'm');
}

TEST_F(KeyboardTest, OnlyTheEndOfTheScriptCountsAsRunningOutOfKeys) {
    press("a");
    EXPECT_TRUE(runsOutOfKeys([] {
        readKey();
        readKey();
    }));
    // The program's own range errors are faults (fatal error 201 and
    // others), never the script's end.
    EXPECT_THROW(runsOutOfKeys([] { throw std::range_error("r"); }), std::range_error);
    EXPECT_THROW(runsOutOfKeys([] { throw std::overflow_error("o"); }), std::overflow_error);
    EXPECT_THROW(runsOutOfKeys([] { throw std::underflow_error("u"); }), std::underflow_error);
}

}  // namespace
