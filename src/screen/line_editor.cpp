#include "screen/line_editor.h"

#include <algorithm>

#include "base/settings.h"
#include "base/text.h"
#include "screen/console.h"
#include "screen/grid.h"
#include "screen/keyboard.h"

namespace {

constexpr int lineWidth = 40;
constexpr int maxText = 80;

// A field of maxLen characters: one line, two lines of 40, or (view > 0) one
// line of maxLen characters shown through view columns.
struct Field {
    int row, column, maxLen, view;
    bool scrolls() const { return view > 0; }
    bool twoLines() const { return !scrolls() && maxLen > lineWidth; }
    int lineLength() const { return scrolls() ? maxLen : lineWidth; }
};

// Cursor within the field: line 0 or 1, column c of that line.
struct Caret {
    int line = 0, c = 0;
    size_t pos(const Field& f) const { return size_t(f.lineLength() * line + c); }
};

bool isPrintable(int ch) { return ch >= 0x20 && ch != 0x7F && !(ch >= 0x80 && ch < 0xA0); }

// The first character a scrolling field shows, moved just enough to keep
// the cursor in view.
int scrolledTo(const Field& f, const Caret& k, int first) {
    if (k.c < first) return k.c;
    if (k.c >= first + f.view) return k.c - f.view + 1;
    return first;
}

void drawScrolledField(const Field& f, const std::u32string& text, int first) {
    std::u32string shown = size_t(first) < text.size() ? text.substr(size_t(first), size_t(f.view)) : U"";
    shown.resize(size_t(f.view), U' ');
    writeAt(f.row, f.column, keepAttributes, toUtf8(shown));
}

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

// Named apart from std::erase, which removes a character by value and would
// win overload resolution for an int position.
void eraseAt(std::u32string& text, size_t pos) {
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
    k = {int(p) / f.lineLength(), int(p) % f.lineLength()};
}

void backspace(const Field& f, std::u32string& text, Caret& k) {
    if (k.line == 0 && k.c > 0) {
        --k.c;
        eraseAt(text, k.pos(f));
    } else if (k.line == 1 && k.c == 0) {
        k = {0, lineWidth - 1};
        eraseAt(text, lineWidth - 1);
    } else if (k.line == 1) {
        --k.c;
        eraseAt(text, k.pos(f));
    }
    if (k.line == 0 && k.c == 0 && text.size() < 2) text.clear();
}

void clearField(const Field& f, std::u32string& text, Caret& k) {
    placeCursor(f.row, f.column);
    k = {};
    text.clear();
    if (f.twoLines())
        clearWindow();
    else if (!f.scrolls())
        writeAt(f.row, f.column, currentAttr, std::string(size_t(f.maxLen), ' '));
}

// Acts on an extended key; returns the key that ends the editor, or 0.
int extendedKey(int scan, const Field& f, std::u32string& text, Caret& k) {
    switch (scan) {
        case scanLeft:
            --k.c;
            break;
        case scanRight:
            ++k.c;
            break;
        case scanUp:
            k.line = 0;
            break;
        // A one-line field has no line 2: Down must not pad the text with the
        // blanks that would fill line 1 (they would end up in a file name).
        case scanDown:
            if (f.twoLines()) k.line = 1;
            break;
        case scanHome:
            k = {};
            break;
        case scanEnd:
            moveToEnd(f, text, k);
            break;
        case scanDel:
            eraseAt(text, k.pos(f));
            break;
        case scanPgUp:
            return keyCtrlA;
        case scanPgDn:
            return keyCtrlB;
        case scanAltC:
            clearField(f, text, k);
            break;
        default:
            break;
    }
    return 0;
}

// Tab, Down and Up as the keys that leave a form's field.
int fieldKey(int key) {
    if (key == '\t' || key == extendedKeyCode(scanDown)) return keyCtrlB;
    if (key == extendedKeyCode(scanUp)) return keyCtrlA;
    return 0;
}

int actOnKey(int key, const Field& f, std::u32string& text, Caret& k) {
    if (isExtendedKey(key)) return extendedKey(scanCodeOf(key), f, text, k);
    if (key == keyBackspace)
        backspace(f, text, k);
    else if (key == keyEnter || key == keyEsc || key == keyCtrlA || key == keyCtrlB)
        return key;
    else if (isPrintable(key)) {
        text.insert(std::min(k.pos(f), text.size()), 1, char32_t(key));
        ++k.c;
    }
    return 0;
}

EditEnd endOf(int key) {
    switch (key) {
        case keyEsc:
            return EditEnd::esc;
        case keyCtrlA:
            return EditEnd::pageUp;
        case keyCtrlB:
            return EditEnd::pageDown;
        default:
            return EditEnd::enter;
    }
}

// Blanks up to the cursor, so a typed character lands where the cursor is.
// Left at the first column leaves c at -1 until the cursor is adjusted.
void fillToCaret(const Field& f, std::u32string& text, const Caret& k) {
    if (k.line == 1 && text.size() < lineWidth) text.resize(lineWidth, U' ');
    size_t pos = size_t(std::max(f.lineLength() * k.line + k.c, 0));
    if (text.size() < pos) text.resize(pos, U' ');
}

void adjustCaret(const Field& f, Caret& k) {
    if (k.c >= f.maxLen) k.c = f.maxLen - 1;
    if (f.twoLines() && k.line == 0 && k.c == lineWidth) k = {1, 0};
    if (f.twoLines() && k.line == 1 && k.c == -1) k = {0, lineWidth - 1};
    if (k.c < 0) k.c = 0;
    if (k.c > f.lineLength() - 1) k.c = f.lineLength() - 1;
    if (!f.twoLines()) k.line = 0;
}

// Draws the field with the cursor in it; returns the first character shown.
int showField(const Field& f, const std::u32string& text, const Caret& k, int first) {
    cursorOff();
    if (f.scrolls()) {
        first = scrolledTo(f, k, first);
        drawScrolledField(f, text, first);
    } else {
        drawField(f, text);
    }
    cursorOn();
    placeCursor(f.row + k.line, f.column + k.c - first);
    return first;
}

}  // namespace

EditedLine editLine(std::string_view text, int maxLen, int view) { return editLine(text, maxLen, EditOptions{view}); }

EditedLine editLine(std::string_view text, int maxLen, const EditOptions& options) {
    int view = options.view;
    bool scrolls = view > 0 && view < maxLen;
    Field f{cursorRow(), cursorColumn(), scrolls ? std::min(maxLen, maxText) : maxLen, scrolls ? view : 0};
    // Alt+C clears the text window: for a two-line field that is exactly
    // its own two lines, whatever window the caller had.
    TextWindow callerWindow = textWindow;
    if (f.twoLines())
        setWindow(f.column, f.row, std::min(f.column + lineWidth - 1, gridCols), std::min(f.row + 1, gridRows));
    std::u32string t = toCodePoints(text);
    if (t.size() > maxText) t.resize(maxText);
    Caret k;
    int key = 0;
    // Keys pressed before the prompt appeared are dropped; keys that arrive
    // together while it is open (a fast typist, a slow link) are all kept.
    if (!options.keepTypeAhead) flushKeyboard();
    int first = 0;
    do {
        first = showField(f, t, k, first);
        int typed = readKey();
        key = options.fieldKeys && !f.twoLines() ? fieldKey(typed) : 0;
        if (options.endKey && typed == extendedKeyCode(options.endKey)) key = typed;
        if (key == 0) key = actOnKey(typed, f, t, k);
        fillToCaret(f, t, k);
        if (t.size() > maxText) t.resize(maxText);
        if (int(t.size()) > maxLen) t.resize(size_t(maxLen));
        adjustCaret(f, k);
    } while (key == 0);
    textWindow = callerWindow;
    cursorOff();
    EditEnd end = isExtendedKey(key) ? EditEnd::formKey : endOf(key);
    return {end == EditEnd::esc ? escText : toUtf8(t), end};
}
