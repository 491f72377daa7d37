// Records the whole screen each time the program waits for a key, so a test
// can look at a box that is gone again by the time the screen returns.
#pragma once
#include <string>
#include <vector>

#include "harness.h"

struct ScreenSnapshot {
    std::vector<std::string> text;   // rows 1-25 at [0]-[24]
    std::vector<std::string> attrs;  // hex pairs, as rowAttrs gives them
    bool cursorShown = false;
    std::string rowText(int row) const { return text[size_t(row - 1)]; }
    int attrAt(int row, int column) const {
        return std::stoi(attrs[size_t(row - 1)].substr(size_t(column - 1) * 2, 2), nullptr, 16);
    }
};

inline std::vector<ScreenSnapshot> screensAtWaits;
inline KeySource scriptedKeys = nullptr;

inline void snapshotThenType(bool wait) {
    if (wait) {
        ScreenSnapshot shot;
        for (int row = 1; row <= 25; ++row) {
            shot.text.push_back(rowText(row));
            shot.attrs.push_back(rowAttrs(row));
        }
        shot.cursorShown = cursorShown;
        screensAtWaits.push_back(shot);
    }
    scriptedKeys(wait);
}

// Call after the fixture's SetUp; the scripted keys still come from press().
inline void recordScreensAtWaits() {
    screensAtWaits.clear();
    scriptedKeys = keySource;
    keySource = snapshotThenType;
}
