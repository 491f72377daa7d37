#include "errors/fatal_error_box.h"

#include <string_view>

#include "errors/error_screen.h"
#include "errors/error_texts.h"
#include "errors/exit_handler.h"
#include "screen/display.h"
#include "screen/help_box.h"
#include "screen/keyboard.h"

namespace {
constexpr int boxTop = 15, boxBottom = 23, boxLeft = 15, boxRight = 65;
constexpr int white = 15, black = 0;
constexpr int textRow = 16, codeRow = 22;

int textLengthOf(std::string_view text) {
    int n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

void putCodeLine(int code) {
    char line[32] = "Run time error ";
    int at = 15;
    unsigned value = unsigned(code) & 0xFFFF;
    char digits[8];
    int n = 0;
    do digits[n++] = char('0' + value % 10);
    while ((value /= 10) > 0);
    while (n > 0) line[at++] = digits[--n];
    line[at] = 0;
    putText(line, 30, codeRow, white, black);
}
}  // namespace

void drawFatalErrorBox(int code) {
    fillBox(boxTop, boxBottom, boxLeft, boxRight, white, black);
    frameBox(boxTop, boxBottom, boxLeft, boxRight, white, black);
    putText("Fatal  Error", 34, boxTop, white, black);
    std::string_view text = fatalErrorText(code);
    putText(text, (80 - textLengthOf(text)) / 2, textRow, white, black);
    putText("If you are unable to correct the error", 22, 17, white, black);
    putText("Please report the error and exact", 22, 18, white, black);
    putText("circumstances when it occurred to us.", 22, 19, white, black);
    putText(" Press a key to continue ", 28, 20, white, black);
    putCodeLine(code);
}

void showFatalErrorBox(int code) {
    // Without memory for the save the box is drawn all the same; the screen
    // is then not put back, which costs nothing as the program is ending.
    ScreenRegion* saved = saveScreenRegion(1, 1, 80, 25);
    drawFatalErrorBox(code);
    showGrid();
    HelpScope noHelp(HelpScope::Off{});  // any key ends it, F1 as well
    (void)readKey();
    closeErrorBox(saved);
    showGrid();
}
