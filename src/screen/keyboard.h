// The program's key queue. Keys arrive as the PC delivers them: one
// character at a time (a code point), an extended key as 0 followed by its
// scan code. The terminal layer (or a test) fills the queue; nothing else
// knows where keys come from.
#pragma once
#include <string_view>
#include <vector>

// Scan codes of the extended keys the program uses.
enum ScanCode : int {
    scanAltC = 0x2E,
    scanF1 = 0x3B,
    scanF2 = 0x3C,
    scanF9 = 0x43,
    scanF10 = 0x44,
    scanHome = 0x47,
    scanUp = 0x48,
    scanPgUp = 0x49,
    scanLeft = 0x4B,
    scanRight = 0x4D,
    scanEnd = 0x4F,
    scanDown = 0x50,
    scanPgDn = 0x51,
    scanIns = 0x52,
    scanDel = 0x53,
};

enum KeyCode : int {
    keyCtrlA = 0x01,
    keyCtrlB = 0x02,
    keyBackspace = 0x08,
    keyEnter = 0x0D,
    keyEsc = 0x1B,
};

// Where keys come from when the queue is empty. wait = true blocks until at
// least one key has been queued; wait = false queues what has been typed
// ahead, if anything. Set by the terminal layer, or by the test harness, which
// hands out its scripted keys only on a wait (a scripted user types when the
// program asks) and fails the test when it runs dry.
using KeySource = void (*)(bool wait);
extern KeySource keySource;
// An empty queue, no key source and no help hook.
void resetKeyboard();

// Called when F1 is the next key: shows the help of the screen that asked for
// it and returns once the user closes it. The key itself is never delivered.
// Set by the help box while a screen has named its help topic; null otherwise,
// and then F1 reaches the program like any extended key.
using HelpKeyHook = void (*)();
extern HelpKeyHook helpKeyHook;

// One character; blocks. An extended key comes as 0, then its scan code.
int getKey();

// Screens read keys as one value each: a character is its code point, an
// extended key its scan code above every code point.
constexpr int extendedKeyBase = 0x110000;
constexpr int extendedKeyCode(int scanCode) { return extendedKeyBase + scanCode; }
constexpr bool isExtendedKey(int key) { return key >= extendedKeyBase; }
constexpr int scanCodeOf(int key) { return key - extendedKeyBase; }
// The character an extended key's scan code is (Down, 50h, is "P"), for
// screens where the arrows and their letters do the same.
constexpr int scanCodeAsCharacter(int key) { return isExtendedKey(key) ? scanCodeOf(key) : key; }
// One key; blocks. A 0 with nothing after it is the character 0.
int readKey();
// The same, letters a-z upper-cased: commands are compared in capitals.
int readCommandKey();
// For a screen that follows the terminal's size: like readKey, but returns
// keyResized once the terminal has changed size since seenResizes (which it
// then updates), so the screen can redraw before the next key.
constexpr int keyResized = -2;
int readKeyOrResize(int& seenResizes);
// For screens that give extended keys no meaning: one character, letters
// upper-cased, so an extended key is two presses, 0 (which names nothing) and
// then its scan code as a character.
int readCharacterKey();
// True when a key (or the second half of an extended key) is waiting.
bool keyWaiting();
// Blocks until a key is waiting, without taking it.
void waitForKey();
// True when a lone Esc waits at or after place `from` of the queue (a
// queuedKeyCount taken earlier: keys typed since then); that Esc is taken,
// the other keys stay. Long work asks this to learn that the user stopped it.
bool takeEscTypedSince(int from);
// Drops every key typed ahead.
void flushKeyboard();
// Takes the first count keys of the queue out (the keys typed before some
// work began: a queuedKeyCount taken then), to be put back in front of the
// queue later: a question asked in the middle of the work answers only to
// keys typed since, and those typed before stay for the screen.
std::vector<int> setTypedKeysAside(int count);
void putTypedKeysBack(const std::vector<int>& keys);
// Adds keys at the end of the queue: the characters of text, one by one.
void queueText(std::string_view text);
void queueKey(int code);
void queueExtendedKey(int scanCode);
int queuedKeyCount();
