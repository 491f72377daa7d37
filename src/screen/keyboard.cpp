#include "screen/keyboard.h"

#include <algorithm>
#include <cstddef>
#include <deque>

#include "screen/display.h"

#include "base/text.h"

KeySource keySource = nullptr;
HelpKeyHook helpKeyHook = nullptr;

namespace {
std::deque<int> keyQueue;

bool helpKeyNext() { return helpKeyHook && keyQueue.size() >= 2 && keyQueue[0] == 0 && keyQueue[1] == scanF1; }
}  // namespace

void resetKeyboard() {
    keyQueue.clear();
    keySource = nullptr;
    helpKeyHook = nullptr;
}

int getKey() {
    waitForKey();
    int key = keyQueue.front();
    keyQueue.pop_front();
    return key;
}

int readKey() {
    int key = getKey();
    if (key == 0 && keyWaiting()) return extendedKeyCode(getKey());
    return key;
}

int readCommandKey() { return upperKey(readKey()); }

int readCharacterKey() { return upperKey(getKey()); }

// A waiting F1 does not count: the help it opens must find the screen drawn
// in full, not cut short by a list that stops drawing for typed-ahead keys.
bool keyWaiting() {
    int helpKeys = helpKeyNext() ? 2 : 0;
    if (int(keyQueue.size()) <= helpKeys && keySource) keySource(false);
    return int(keyQueue.size()) > helpKeys;
}

void waitForKey() {
    for (;;) {
        while (keyQueue.empty()) {
            if (!keySource) {
                keyQueue.push_back(keyEsc);
                return;
            }
            keySource(true);
        }
        if (!helpKeyNext()) return;
        keyQueue.pop_front();
        keyQueue.pop_front();
        helpKeyHook();
    }
}

bool takeEscTypedSince(int from) {
    if (keySource) keySource(false);  // what the terminal has sent joins the queue
    for (size_t i = size_t(std::max(from, 0)); i < keyQueue.size(); ++i) {
        bool extended = i > 0 && keyQueue[i - 1] == 0;
        if (keyQueue[i] == keyEsc && !extended) {
            keyQueue.erase(keyQueue.begin() + std::ptrdiff_t(i));
            return true;
        }
    }
    return false;
}

void flushKeyboard() {
    if (keySource) keySource(false);
    keyQueue.clear();
}

std::vector<int> setTypedKeysAside(int count) {
    auto end = keyQueue.begin() + std::ptrdiff_t(std::clamp(count, 0, int(keyQueue.size())));
    std::vector<int> keys(keyQueue.begin(), end);
    keyQueue.erase(keyQueue.begin(), end);
    return keys;
}

void putTypedKeysBack(const std::vector<int>& keys) { keyQueue.insert(keyQueue.begin(), keys.begin(), keys.end()); }

int readKeyOrResize(int& seenResizes) {
    for (;;) {
        if (terminalResizes != seenResizes) {
            seenResizes = terminalResizes;
            return keyResized;
        }
        if (helpKeyNext()) {
            keyQueue.pop_front();
            keyQueue.pop_front();
            helpKeyHook();
        } else if (!keyQueue.empty() || !keySource) {
            return readKey();
        } else {
            keySource(true);
        }
    }
}

void queueText(std::string_view text) {
    for (char32_t ch : toCodePoints(text)) keyQueue.push_back(int(ch));
}

void queueKey(int code) { keyQueue.push_back(code); }

void queueExtendedKey(int scanCode) {
    keyQueue.push_back(0);
    keyQueue.push_back(scanCode);
}

int queuedKeyCount() { return int(keyQueue.size()); }
