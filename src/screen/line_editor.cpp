#include "screen/line_editor.h"

#include <algorithm>

#include "base/settings.h"
#include "base/text.h"
#include "base/text_cells.h"
#include "screen/console.h"
#include "screen/edit_cells.h"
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

// The most cells the field's text may take.
size_t cellLimit(const Field& f) { return size_t(f.twoLines() ? maxText : f.maxLen); }

Caret caretAt(const Field& f, size_t pos) {
    if (!f.twoLines()) return {0, int(pos)};
    return {int(pos) / lineWidth, int(pos) % lineWidth};
}

// The first cell a scrolling field shows, moved just enough to keep the
// character at the cursor whole in view.
int scrolledTo(const Field& f, const EditCells& text, const Caret& k, int first) {
    int width = int(text.widthAt(size_t(k.c)));
    if (k.c < first) first = k.c;
    if (k.c + width > first + f.view) first = k.c + width - f.view;
    while (first > 0 && text.isTail(size_t(first))) ++first;
    return first;
}

void drawScrolledField(const Field& f, const EditCells& text, int first) {
    writeAt(f.row, f.column, keepAttributes, text.shown(size_t(first), size_t(f.view)));
}

void drawField(const Field& f, const EditCells& text) {
    size_t n = text.size();
    std::string line1 = text.shown(0, std::min<size_t>(n, lineWidth));
    std::string line2 = n > lineWidth ? text.shown(lineWidth, n - lineWidth) : "";
    if (f.twoLines()) {
        int attr = settings.colors[windowBackground] * 16 + (settings.colors[windowText] ^ 8);
        writeAt(f.row, f.column, attr, line1);
        writeNext(keepAttributes, " ");
        writeAt(f.row + 1, f.column, attr, line2);
        writeNext(keepAttributes, " ");
    } else {
        writeAt(f.row, f.column, keepAttributes, line1);
        if (int(n) < f.maxLen) writeNext(keepAttributes, " ");
    }
}

// Just after the last non-blank character; the field's end when it is full.
void moveToEnd(const Field& f, const EditCells& text, Caret& k) {
    if (text.size() >= cellLimit(f)) {
        k = f.twoLines() ? Caret{1, lineWidth - 1} : Caret{0, f.maxLen - 1};
        return;
    }
    k = caretAt(f, text.endOfText());
    if (!f.twoLines() && k.c >= f.lineLength()) k.c = f.lineLength() - 1;
}

// The character before the cursor goes, whatever cells it took; on line 2 at
// its first column that is the last one of line 1.
void backspace(const Field& f, EditCells& text, Caret& k) {
    size_t pos = k.pos(f);
    if (k.line == 0 && k.c == 0) pos = 0;
    size_t before = pos;
    while (before > 0 && text.isFiller(before - 1)) --before;
    if (before > 0 && before - 1 < text.size()) {
        size_t at = text.headOf(before - 1);
        text.eraseAt(at);
        k = caretAt(f, at);
    } else if (before > 0) {
        k = caretAt(f, before - 1);  // beyond the text: the cursor moves alone
    }
    if (k.line == 0 && k.c == 0 && text.size() < 2) text.clear();
}

// Del: the character under the cursor; on a filler, the wide one after it.
void deleteAt(EditCells& text, size_t pos) {
    if (text.isFiller(pos)) ++pos;
    text.eraseAt(pos);
}

void clearField(const Field& f, EditCells& text, Caret& k) {
    placeCursor(f.row, f.column);
    k = {};
    text.clear();
    if (f.twoLines())
        clearWindow();
    else if (!f.scrolls())
        writeAt(f.row, f.column, currentAttr, std::string(size_t(f.maxLen), ' '));
}

// Acts on an extended key; returns the key that ends the editor, or 0.
int extendedKey(int scan, const Field& f, EditCells& text, Caret& k) {
    switch (scan) {
        case scanLeft:
            --k.c;
            break;
        case scanRight:
            k.c += int(text.widthAt(k.pos(f)));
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
            deleteAt(text, k.pos(f));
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

// A character is typed in whole or not at all: one that would not fit in
// the field is not taken.
void typeCharacter(const Field& f, EditCells& text, Caret& k, char32_t ch) {
    size_t pos = std::min(k.pos(f), text.size());
    if (!joinsPrevious(ch) && pos + size_t(cellWidth(ch)) > cellLimit(f)) return;
    k.c += int(text.insert(pos, ch));
}

int actOnKey(int key, const Field& f, EditCells& text, Caret& k) {
    if (isExtendedKey(key)) return extendedKey(scanCodeOf(key), f, text, k);
    if (key == keyBackspace)
        backspace(f, text, k);
    else if (key == keyEnter || key == keyEsc || key == keyCtrlA || key == keyCtrlB)
        return key;
    else if (isPrintable(key))
        typeCharacter(f, text, k, char32_t(key));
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
void fillToCaret(const Field& f, EditCells& text, const Caret& k) {
    if (k.line == 1) text.padTo(lineWidth);
    text.padTo(size_t(std::max(f.lineLength() * k.line + k.c, 0)));
}

void adjustCaret(const Field& f, Caret& k) {
    if (k.c >= f.maxLen) k.c = f.maxLen - 1;
    if (f.twoLines() && k.line == 0 && k.c >= lineWidth) k = {1, k.c - lineWidth};
    if (f.twoLines() && k.line == 1 && k.c == -1) k = {0, lineWidth - 1};
    if (k.c < 0) k.c = 0;
    if (k.c > f.lineLength() - 1) k.c = f.lineLength() - 1;
    if (!f.twoLines()) k.line = 0;
}

// The cursor never stands inside a wide character: Right goes on past it,
// every other key back to its start.
void settleOnCharacter(const Field& f, const EditCells& text, Caret& k, bool forward) {
    size_t pos = k.pos(f);
    if (!text.isTail(pos)) return;
    size_t after = pos;
    while (text.isTail(after)) ++after;
    k = caretAt(f, forward && after < cellLimit(f) ? after : text.headOf(pos));
}

// After each key: the text within its limits, the cursor on a character.
void settle(const Field& f, EditCells& text, Caret& k, bool forward) {
    fillToCaret(f, text, k);
    text.cutTo(size_t(maxText));
    text.cutTo(size_t(f.maxLen));
    adjustCaret(f, k);
    if (f.twoLines()) {
        size_t pos = k.pos(f);
        text.keepOffLineEnd(lineWidth, pos);
        text.cutTo(size_t(maxText));
        k = caretAt(f, std::min(pos, size_t(maxText - 1)));
    }
    settleOnCharacter(f, text, k, forward);
}

// Draws the field with the cursor in it; returns the first cell shown.
int showField(const Field& f, const EditCells& text, const Caret& k, int first) {
    cursorOff();
    if (f.scrolls()) {
        first = scrolledTo(f, text, k, first);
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
    EditCells t(text);
    t.cutTo(maxText);
    if (f.twoLines()) {
        size_t start = 0;
        t.keepOffLineEnd(lineWidth, start);
        t.cutTo(maxText);
    }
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
        settle(f, t, k, typed == extendedKeyCode(scanRight));
    } while (key == 0);
    textWindow = callerWindow;
    cursorOff();
    EditEnd end = isExtendedKey(key) ? EditEnd::formKey : endOf(key);
    // A text left as it was comes back byte for byte, decomposed or not.
    std::string edited = t.utf8();
    if (edited == composedText(text)) edited = std::string(text);
    return {end == EditEnd::esc ? escText : edited, end};
}
