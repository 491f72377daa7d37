#include "shell/title_screen.h"

#include "screen/console.h"
#include "screen/grid.h"
#include "screen/keyboard.h"

namespace {
constexpr int logoRow = 3;
constexpr int logoColumn = 25;
constexpr int letterWidth = 5;

// The block letters of the name, five rows each.
constexpr const char* logoLetters[5][5] = {
    {"╔╗  ║", "║╚╗ ║", "║ ╚╗║", "║  ╚╣", "║   ║"}, {"╔════", "║    ", "╠═══ ", "║    ", "╚════"},
    {"║    ", "║    ", "║    ", "║    ", "╚════"}, {"╔═══╗", "║   ║", "║   ║", "║   ║", "╚═══╝"},
    {"═╗ ╔═", " ╚╦╝ ", "  ║  ", " ╔╩╗ ", "═╝ ╚═"},
};

int letterAttr(int letter) {
    if (letter == 0) return 12;  // light red
    if (letter == 1) return 9;   // light blue
    return 10;                   // light green
}

void drawLogo() {
    for (int letter = 0; letter < 5; ++letter)
        for (int line = 0; line < 5; ++line)
            writeAt(logoRow + line, logoColumn + letter * (letterWidth + 1), letterAttr(letter),
                    logoLetters[letter][line]);
    writeAt(logoRow, logoColumn + 5 * (letterWidth + 1), 10, "Version " NELOX_VERSION);
    writeAt(4, 59, 58, " December 2026 ");
}

void drawNotice() {
    writeAt(17, 3, 10, "Notice: By using this program you agree that its authors are not liable");
    writeAt(18, 3, 10, "for any damages, direct or consequential, that arise from its use. The");
    writeAt(19, 3, 10, "program is provided as it is, without a warranty of any kind. If you do");
    writeAt(20, 3, 10, "not agree, do not use it.");
    writeAt(17, 3, 14, "Notice:");
}
}  // namespace

void showTitleScreen() {
    setWindow(1, 1, 80, 25);
    setBackground(0);
    clearWindow();
    drawLogo();
    drawNotice();
    waitForKey();
    (void)readKey();
}
