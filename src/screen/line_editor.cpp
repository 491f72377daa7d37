#include "screen/line_editor.h"

#include <algorithm>

#include "screen/keyboard.h"
#include "screen/grid.h"
#include "base/settings.h"
#include "screen/console.h"
#include "base/text.h"

int editKey = 0;

namespace {

constexpr int lineWidth = 40;
constexpr int maxText = 80;

struct Field {
    int row, column, maxLen;
    bool twoLines() const { return maxLen > lineWidth; }
};

// Cursor within the field: line 0 or 1, column c of that line.
struct Caret {
    int line = 0, c = 0;
    size_t pos() const { return size_t(lineWidth * line + c); }
};

bool isPrintable(int ch) { return ch >= 0x20 && ch != 0x7F && !(ch >= 0x80 && ch < 0xA0); }

void drawField(const Field& f, const std::u32string& text) {
    std::u32string line1 = text.substr(0, lineWidth);
    std::u32string line2 = text.size() > lineWidth ? text.substr(lineWidth) : U"";
    if (f.twoLines()) {
        int attr = settings.colors[windowBackground] * 16 + (settings.colors[windowText] ^ 8);
        writeAt(f.row, f.column, attr, toUtf8(line1));
        writeNext(keepAttributes, " ");
        writeAt(f.row + 1, f.column, attr, toUtf8(line2));
        writeNext(keepAttributes, " ");
    } else {
        writeAt(f.row, f.column, keepAttributes, toUtf8(line1));
        if (int(text.size()) < f.maxLen) writeNext(keepAttributes, " ");
    }
}

void erase(std::u32string& text, size_t pos) {
    if (pos < text.size()) text.erase(pos, 1);
}

// Just after the last non-blank character; the field's end when it is full.
void moveToEnd(const Field& f, const std::u32string& text, Caret& k) {
    size_t full = f.twoLines() ? maxText : size_t(f.maxLen);
    if (text.size() >= full) {
        k = f.twoLines() ? Caret{1, lineWidth - 1} : Caret{0, f.maxLen - 1};
        return;
    }
    size_t p = text.find_last_not_of(U' ');
    if (p == std::u32string::npos) {
        k = {};
        return;
    }
    ++p;
    k = {int(p / lineWidth), int(p % lineWidth)};
}

void backspace(std::u32string& text, Caret& k) {
    if (k.line == 0 && k.c > 0) {
        --k.c;
        erase(text, k.pos());
    } else if (k.line == 1 && k.c == 0) {
        k = {0, lineWidth - 1};
        erase(text, lineWidth - 1);
    } else if (k.line == 1) {
        --k.c;
        erase(text, k.pos());
    }
    if (k.line == 0 && k.c == 0 && text.size() < 2) text.clear();
}

void clearField(const Field& f, std::u32string& text, Caret& k) {
    placeCursor(f.row, f.column);
    k = {};
    text.clear();
    if (f.twoLines()) clearWindow();
    else writeAt(f.row, f.column, currentAttr, std::string(size_t(f.maxLen), ' '));
}

// Acts on an extended key; returns the key that ends the editor, or 0.
int extendedKey(int scan, const Field& f, std::u32string& text, Caret& k) {
    switch (scan) {
    case scanLeft: --k.c; break;
    case scanRight: ++k.c; break;
    case scanUp: k.line = 0; break;
    // A one-line field has no line 2: Down must not pad the text with the
    // blanks that would fill line 1 (they would end up in a file name).
    case scanDown:
        if (f.twoLines()) k.line = 1;
        break;
    case scanHome: k = {}; break;
    case scanEnd: moveToEnd(f, text, k); break;
    case scanDel: erase(text, k.pos()); break;
    case scanPgUp: return keyCtrlA;
    case scanPgDn: return keyCtrlB;
    case scanAltC: clearField(f, text, k); break;
    default: break;
    }
    return 0;
}

int actOnKey(int key, const Field& f, std::u32string& text, Caret& k) {
    if (isExtendedKey(key)) return extendedKey(scanCodeOf(key), f, text, k);
    if (key == keyBackspace) backspace(text, k);
    else if (key == keyEnter || key == keyEsc || key == keyCtrlA || key == keyCtrlB) return key;
    else if (isPrintable(key)) {
        text.insert(std::min(k.pos(), text.size()), 1, char32_t(key));
        ++k.c;
    }
    return 0;
}

// Blanks up to the cursor, so a typed character lands where the cursor is.
void fillToCaret(std::u32string& text, const Caret& k) {
    if (k.line == 1 && text.size() < lineWidth) text.resize(lineWidth, U' ');
    if (text.size() < k.pos()) text.resize(k.pos(), U' ');
}

void adjustCaret(const Field& f, Caret& k) {
    if (k.c >= f.maxLen) k.c = f.maxLen - 1;
    if (k.line == 0 && k.c == lineWidth) k = {1, 0};
    if (k.line == 1 && k.c == -1) k = {0, lineWidth - 1};
    if (k.c < 0) k.c = 0;
    if (k.c > lineWidth - 1) k.c = lineWidth - 1;
    if (!f.twoLines()) k.line = 0;
}

}  // namespace

void editLine(std::string& text, int maxLen) {
    Field f{cursorRow(), cursorColumn(), maxLen};
    std::u32string t = toCodePoints(text);
    if (t.size() > maxText) t.resize(maxText);
    Caret k;
    int key = 0;
    do {
        cursorOff();
        drawField(f, t);
        cursorOn();
        placeCursor(f.row + k.line, f.column + k.c);
        flushKeyboard();
        key = actOnKey(readKey(), f, t, k);
        fillToCaret(t, k);
        if (t.size() > maxText) t.resize(maxText);
        if (int(t.size()) > maxLen) t.resize(size_t(maxLen));
        adjustCaret(f, k);
    } while (key == 0);
    text = key == keyEsc ? escText : toUtf8(t);
    editKey = key;
    cursorOff();
}
