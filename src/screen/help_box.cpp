#include "screen/help_box.h"

#include <algorithm>

#include "base/settings.h"
#include "base/text.h"
#include "screen/grid.h"
#include "screen/keyboard.h"

const HelpText* helpTopic = nullptr;

namespace {

void installHook() { helpKeyHook = helpTopic ? showHelpBox : nullptr; }

const char* const closeHint = "Esc or F1 closes this help";

const HelpText noHelp{"Help", {"No help for this screen."}};

int boxWidth(const HelpText& text) {
    int width = textLength(text.title) + 6;
    for (const std::string& line : text.lines) width = std::max(width, textLength(line) + 4);
    return std::min(width, screenCols);
}

std::string rule(int inner) {
    std::string out;
    for (int i = 0; i < inner; ++i) out += "─";
    return out;
}

void drawBox(const HelpText& text) {
    int width = boxWidth(text);
    int height = std::min(int(text.lines.size()) + 4, screenRows);
    int top = (gridRows - height) / 2 + 1;
    int left = (gridCols - width) / 2 + 1;
    int attr = windowColors();
    int inner = width - 2;
    std::string title = " " + text.title + " ";
    writeAt(top, left, attr, "┌─" + title + rule(inner - 1 - textLength(title)) + "┐");
    int row = top + 1;
    for (const std::string& line : text.lines) {
        if (row >= top + height - 3) break;
        writeAt(row++, left, attr, "│ " + padRight(line, inner - 2) + " │");
    }
    writeAt(row++, left, attr, "│" + std::string(size_t(inner), ' ') + "│");
    writeAt(row, left, attr, "│ " + padRight("", inner - 2 - textLength(closeHint)) + closeHint + " │");
    writeAt(row + 1, left, attr, "└" + rule(inner) + "┘");
}

// Puts the screen and the hook back however the wait ends (a hang-up that
// ends the program unwinds through it too).
struct ScreenUnderBox {
    GridSnapshot under = snapshotGrid();
    ~ScreenUnderBox() {
        restoreGrid(under);
        installHook();
    }
};

}  // namespace

HelpScope::HelpScope(const HelpText& text) : previous(helpTopic) { name(&text); }

HelpScope::HelpScope(Off) : previous(helpTopic) { name(nullptr); }

void HelpScope::name(const HelpText* text) {
    helpTopic = text;
    installHook();
}

HelpScope::~HelpScope() { name(previous); }

void showHelpBox() {
    ScreenUnderBox keep;
    helpKeyHook = nullptr;  // F1 inside the box closes it
    cursorShown = false;
    drawBox(helpTopic ? *helpTopic : noHelp);
    for (;;) {
        int key = readKey();
        if (key == keyEsc || key == extendedKeyCode(scanF1)) break;
    }
}

void resetHelp() {
    helpTopic = nullptr;
    installHook();
}
