// Test harness: scripted keys, the grid read back as text and attributes,
// and temporary directories with real files.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "screen/keyboard.h"

// A key as the program receives it: one character, or 0 and a scan code.
struct Key {
    std::vector<int> codes;
};
extern const Key Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del, F9, F10, AltC;
extern const Key Enter, Esc, Backspace, CtrlA, CtrlB;
extern const Key F1;
Key ch(int code);

// Scripted keys are handed to the program one key at a time, only when it
// waits for a key, as a user would type them. Running out of keys throws,
// which fails the test instead of hanging it.
void press(std::string_view text);
void press(const Key& key);
template <class... Rest>
void press(const Key& first, const Rest&... rest) {
    press(first);
    (press(rest), ...);
}
template <class... Rest>
void press(std::string_view first, const Rest&... rest) {
    press(first);
    (press(rest), ...);
}
// Keys still in the script.
int scriptedKeysLeft();
// Runs a screen until it ends or waits for a key after the script ran out;
// true when the keys ran out first (the grid then shows that moment).
bool runsOutOfKeys(const std::function<void()>& screen);
// Keys typed ahead: put straight into the program's queue.
void typeAhead(std::string_view text);

// Runs look each time the program asks for keys, before the script hands one
// out: wait is true when the program waits for a key, false when it only
// looks for keys typed ahead. One look at a time; the reset forgets it.
void watchKeyReads(std::function<void(bool wait)> look);

// The screen as it was when the program waited for a key.
struct ScreenSnapshot {
    std::vector<std::string> text;   // rows 1-25 at [0]-[24]
    std::vector<std::string> attrs;  // hex pairs, as rowAttrs gives them
    bool cursorShown = false;
    std::string rowText(int row) const { return text[size_t(row - 1)]; }
    int attrAt(int row, int column) const {
        return std::stoi(attrs[size_t(row - 1)].substr(size_t(column - 1) * 2, 2), nullptr, 16);
    }
};
// The screen at each key wait since recordScreensAtWaits, which watches the
// key reads to fill it.
extern std::vector<ScreenSnapshot> screensAtWaits;
void recordScreensAtWaits();

// Row r (1-based) as 80 characters; a piece of it; attributes as hex pairs.
std::string rowText(int row);
std::string textAt(int row, int column, int length);
std::string rowAttrs(int row);
int attrAt(int row, int column);
// The whole screen, rows joined with newlines (for failure messages).
std::string screenDump();

// The bytes of the file at path; "" when it cannot be read.
std::string fileBytes(const std::string& path);

// The program's own reset of every layer (as start-up calls it), the script
// and the key watch forgotten, keys from the script, and an empty catalog.
void resetProgramState();

// A fixture that resets the program and gives the test a temporary directory
// that is also the current directory while the test runs.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string dir;  // the temporary directory
    std::string path(std::string_view name) const { return dir + "/" + std::string(name); }
    void writeFile(std::string_view name, std::string_view bytes) const;
    std::string readFile(std::string_view name) const;

private:
    std::string oldCwd;
};
