#include "screen/keyboard.h"

#include <deque>

#include "base/text.h"

KeySource keySource = nullptr;

namespace {
std::deque<int> keyQueue;
}

void resetKeyboard() {
    keyQueue.clear();
    keySource = nullptr;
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

bool keyWaiting() {
    if (keyQueue.empty() && keySource) keySource(false);
    return !keyQueue.empty();
}

void waitForKey() {
    while (keyQueue.empty()) {
        if (!keySource) { keyQueue.push_back(keyEsc); return; }
        keySource(true);
    }
}

void flushKeyboard() {
    if (keySource) keySource(false);
    keyQueue.clear();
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
