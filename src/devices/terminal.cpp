// The terminal: shows the grid through ncursesw and turns what the terminal
// sends into the program's keys. This is the one file that knows curses; no
// curses value travels further than here.
#define NCURSES_WIDECHAR 1
#include <ncurses.h>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <langinfo.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "devices/terminal.h"
#include "screen/display.h"
#include "screen/grid.h"
#include "screen/keyboard.h"

// Last: its capability macros (columns, lines) would rename our words.
#include <term.h>

bool terminalActive = false;
TerminalSize sizeWithoutTerminal;
void (*hangUpHook)() = nullptr;

namespace {
using Clock = std::chrono::steady_clock;

enum class ColorMode { sixteen, eight, none };

SCREEN* terminalScreen = nullptr;
ColorMode colorMode = ColorMode::none;
bool utf8Terminal = false;
bool fullRedraw = true;
bool requestShown = false;
uint64_t shownGeneration = 0;
int shownRows = 0, shownCols = 0;
Clock::time_point lastShown;
int shownCursorMode = -1;
// Pasted text (bracketed paste). It is handed out one key per wait, as if
// typed at the moment the program asks, so emptying the type-ahead when a
// prompt opens never eats a paste.
std::deque<int> pastedKeys;
constexpr const char* pasteOn = "\033[?2004h";
constexpr const char* pasteOff = "\033[?2004l";

// PC colour numbers 0-7 as the terminal numbers them (blue and red, cyan and
// brown swap places).
constexpr short ansiColor[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Colour pairs are made on first use: [foreground][background], 0 = not yet,
// -1 = the terminal has no pair left.
short pairTable[16][8];
short nextPair = 1;

bool tooSmall() { return LINES < screenRows || COLS < screenCols; }

short colorPairFor(int foreground, int background) {
    short& pair = pairTable[foreground][background];
    if (pair == 0) {
        if (nextPair >= COLOR_PAIRS) {
            pair = -1;
        } else {
            short fg = colorMode == ColorMode::sixteen ? short(ansiColor[foreground & 7] + (foreground & 8))
                                                       : ansiColor[foreground & 7];
            init_pair(nextPair, fg, ansiColor[background]);
            pair = nextPair++;
        }
    }
    return pair > 0 ? pair : 0;
}

struct Look {
    attr_t attrs = A_NORMAL;
    short pair = 0;
};

// Without colour, light backgrounds (bars, menus, the selection) show
// reversed; bright text shows bold, and on reversed cells only the brightest
// colours do, so highlighted menu letters stand out from the menu text.
Look monochromeLook(int foreground, int background) {
    Look look;
    bool lightBackground = background == 2 || background == 3 || background == 6 || background == 7;
    if (lightBackground) {
        look.attrs |= A_REVERSE;
        if (foreground == 14 || foreground == 15) look.attrs |= A_BOLD;
    } else if (foreground & 8) {
        look.attrs |= A_BOLD;
    }
    return look;
}

Look lookOf(uint8_t attr) {
    int foreground = attr & 0x0F;
    int background = (attr >> 4) & 0x07;
    Look look;
    if (colorMode == ColorMode::none) {
        look = monochromeLook(foreground, background);
    } else {
        look.pair = colorPairFor(colorMode == ColorMode::eight ? foreground & 7 : foreground, background);
        if (colorMode == ColorMode::eight && (foreground & 8)) look.attrs |= A_BOLD;
    }
    if (attr & 0x80) look.attrs |= A_BLINK;
    return look;
}

// Box lines and blocks for a terminal without UTF-8; anything else outside
// ASCII shows as "?".
chtype lineDrawingChar(char32_t ch) {
    switch (ch) {
        case U'─':
        case U'═':
            return ACS_HLINE;
        case U'│':
        case U'║':
            return ACS_VLINE;
        case U'┌':
        case U'╔':
        case U'╒':
        case U'╓':
            return ACS_ULCORNER;
        case U'┐':
        case U'╗':
        case U'╕':
        case U'╖':
            return ACS_URCORNER;
        case U'└':
        case U'╚':
        case U'╘':
        case U'╙':
            return ACS_LLCORNER;
        case U'┘':
        case U'╝':
        case U'╛':
        case U'╜':
            return ACS_LRCORNER;
        case U'├':
        case U'╠':
        case U'╞':
        case U'╟':
            return ACS_LTEE;
        case U'┤':
        case U'╣':
        case U'╡':
        case U'╢':
            return ACS_RTEE;
        case U'┬':
        case U'╦':
        case U'╤':
        case U'╥':
            return ACS_TTEE;
        case U'┴':
        case U'╩':
        case U'╧':
        case U'╨':
            return ACS_BTEE;
        case U'┼':
        case U'╬':
        case U'╪':
        case U'╫':
            return ACS_PLUS;
        case U'░':
        case U'▒':
            return ACS_CKBOARD;
        case U'▓':
        case U'█':
            return ACS_BLOCK;
        case U'→':
            return ACS_RARROW;
        case U'←':
            return ACS_LARROW;
        case U'↑':
            return ACS_UARROW;
        case U'↓':
            return ACS_DARROW;
        case U'·':
            return ACS_BULLET;
        case U'°':
            return ACS_DEGREE;
        default:
            return '?';
    }
}

void drawCell(int row, int column, const Cell& cell) {
    Look look = lookOf(cell.attr);
    if (utf8Terminal) {
        wchar_t text[2] = {wchar_t(cell.ch == wideCharTail ? U' ' : cell.ch), 0};
        cchar_t wide;
        setcchar(&wide, text, look.attrs, look.pair, nullptr);
        mvadd_wch(row, column, &wide);
    } else {
        chtype ch = cell.ch < 0x80 ? chtype(cell.ch) : lineDrawingChar(cell.ch);
        mvaddch(row, column, ch | look.attrs | COLOR_PAIR(look.pair));
    }
}

void setCursorMode(int mode) {
    if (mode == shownCursorMode) return;
    curs_set(mode);
    shownCursorMode = mode;
}

void showEnlargeRequest() {
    if (!requestShown) {
        attrset(A_NORMAL);
        erase();
        std::string request = "Nelox needs a terminal of at least 80 x 25: please enlarge this one.";
        mvaddnstr(0, 0, request.c_str(), COLS);
        setCursorMode(0);
        refresh();
        requestShown = true;
    }
    fullRedraw = true;
}

bool breakHandlerInstalled() {
    struct sigaction current {};
    sigaction(SIGINT, nullptr, &current);
    return current.sa_handler != SIG_DFL;
}

// Ctrl+C in raw mode is the PC's break key.
void breakKey() {
    if (!breakHandlerInstalled()) endTerminal();
    std::raise(SIGINT);
}

int scanCodeOf(int curseKey) {
    switch (curseKey) {
        case KEY_LEFT:
            return scanLeft;
        case KEY_RIGHT:
            return scanRight;
        case KEY_UP:
            return scanUp;
        case KEY_DOWN:
            return scanDown;
        case KEY_HOME:
        case KEY_A1:
            return scanHome;
        case KEY_END:
        case KEY_C1:
            return scanEnd;
        case KEY_PPAGE:
        case KEY_A3:
            return scanPgUp;
        case KEY_NPAGE:
        case KEY_C3:
            return scanPgDn;
        case KEY_IC:
            return scanIns;
        case KEY_DC:
            return scanDel;
        case KEY_F(1):
            return scanF1;
        case KEY_F(2):
            return scanF2;
        case KEY_F(9):
            return scanF9;
        case KEY_F(10):
            return scanF10;
        default:
            return 0;
    }
}

// One key from the terminal without waiting; false when none was there.
bool readTerminalKey(int* result, bool* special) {
    wint_t key;
    int kind = wget_wch(stdscr, &key);
    if (kind == ERR) return false;
    *special = kind == KEY_CODE_YES;
    *result = int(key);
    return true;
}

// After Esc [: true when the next keys are "200~" (they are then taken);
// otherwise the keys read are given back in order.
bool readPasteStart(std::string& readBack) {
    for (char expected : std::string("200~")) {
        int key;
        bool special;
        if (!readTerminalKey(&key, &special)) return false;
        readBack += char(key);
        if (special || key != expected) return false;
    }
    return true;
}

// Reads pasted text up to its closing Esc [ 2 0 1 ~ into pastedKeys.
void readPaste() {
    const std::u32string end = U"\033[201~";
    std::u32string tail;
    for (int idle = 0; idle < 50;) {
        int key;
        bool special;
        if (!readTerminalKey(&key, &special)) {
            pollfd input{STDIN_FILENO, POLLIN, 0};
            poll(&input, 1, 10);
            ++idle;
            continue;
        }
        if (special) continue;
        tail += char32_t(key);
        if (tail.size() > end.size()) {
            char32_t ch = tail.front();
            tail.erase(0, 1);
            pastedKeys.push_back(ch == '\n' || ch == '\r' ? keyEnter : int(ch));
        }
        if (tail == end) return;
    }
    for (char32_t ch : tail) pastedKeys.push_back(int(ch));
}

void queueTerminalKey(int key, bool special);

void writePasteMode(const char* sequence) {
    std::fputs(sequence, stdout);
    std::fflush(stdout);
}

// Esc and what follows it: Alt+C, the start of a paste, or Esc itself.
void queueEscape() {
    int next;
    bool nextSpecial;
    if (!readTerminalKey(&next, &nextSpecial)) {
        queueKey(keyEsc);
        return;
    }
    if (!nextSpecial && (next == 'c' || next == 'C')) {
        queueExtendedKey(scanAltC);
        return;
    }
    if (!nextSpecial && next == '[') {
        std::string readBack;
        if (readPasteStart(readBack)) {
            readPaste();
            return;
        }
        queueKey(keyEsc);
        queueKey('[');
        for (char ch : readBack) queueKey(static_cast<unsigned char>(ch));
        return;
    }
    queueKey(keyEsc);
    queueTerminalKey(next, nextSpecial);
}

// Queues one key read from the terminal.
void queueTerminalKey(int key, bool special) {
    if (special) {
        if (key == KEY_RESIZE) {
            fullRedraw = true;
            requestShown = false;
            ++terminalResizes;
        } else if (key == KEY_BACKSPACE) {
            queueKey(keyBackspace);
        } else if (key == KEY_ENTER) {
            queueKey(keyEnter);
        } else if (int scan = scanCodeOf(key)) {
            queueExtendedKey(scan);
        }
        return;
    }
    switch (key) {
        case 0x03:
            breakKey();
            return;
        case 0x7F:
            queueKey(keyBackspace);
            return;
        case '\n':
            queueKey(keyEnter);
            return;
        case keyEsc:
            queueEscape();
            return;
        default:
            queueKey(key);
            return;
    }
}

// Reads everything typed so far; true when a key was queued. Keys typed
// while the terminal is too small to show the grid are dropped.
bool drainTerminalKeys() {
    bool queued = false;
    int key;
    bool special;
    while (readTerminalKey(&key, &special)) {
        if (tooSmall() && !(special && key == KEY_RESIZE)) {
            if (!special && key == 0x03) breakKey();
            continue;
        }
        int before = queuedKeyCount();
        queueTerminalKey(key, special);
        queued = queued || queuedKeyCount() > before;
    }
    return queued;
}

// True when the terminal has gone away: hung up, at the end of its input,
// or failing. Input that is readable with nothing to read is the end.
bool terminalGone(const pollfd& input) {
    if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    if (!(input.revents & POLLIN)) return false;
    int waiting = 0;
    return ioctl(STDIN_FILENO, FIONREAD, &waiting) < 0 || waiting == 0;
}

// Sleeps until the terminal has input or a signal arrives (the timeout only
// guards against a signal that came just before the sleep).
void sleepUntilInput() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 200) > 0 && terminalGone(input) && hangUpHook) hangUpHook();
}

void terminalKeySource(bool wait) {
    if (!terminalActive) {
        if (wait) queueKey(keyEsc);
        return;
    }
    if (wait) showGrid();
    int resizes = terminalResizes;
    for (;;) {
        bool queued = drainTerminalKeys();
        if (wait && terminalResizes != resizes) queued = true;  // the waiter may redraw
        if (wait && !queued && !pastedKeys.empty()) {
            queueKey(pastedKeys.front());
            pastedKeys.pop_front();
            queued = true;
        }
        if (signalPendingHook) signalPendingHook();
        if (!terminalActive) {
            if (wait && !queued) queueKey(keyEsc);
            return;
        }
        if (queued || !wait) {
            if (fullRedraw) showGrid();
            return;
        }
        showGrid();
        sleepUntilInput();
    }
}

// A grid larger than the terminal (it has just shrunk) shows what fits.
void drawGrid() {
    int rows = std::min(gridRows, LINES), shownColumns = std::min(gridCols, COLS);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < shownColumns; ++column) {
            int index = row * gridCols + column;
            // The terminal draws a wide character over both its cells.
            if (utf8Terminal && coveredByWide(index)) continue;
            drawCell(row, column, screenGrid[index]);
        }
    if (cursorShown) {
        move(cursorRow() - 1, cursorColumn() - 1);
        setCursorMode(1);
    } else {
        move(rows - 1, shownColumns - 1);
        setCursorMode(0);
    }
}

ColorMode chooseColorMode() {
    const char* noColor = std::getenv("NO_COLOR");
    if ((noColor && *noColor) || !has_colors()) return ColorMode::none;
    if (start_color() == ERR) return ColorMode::none;
    if (COLORS >= 16) return ColorMode::sixteen;
    if (COLORS >= 8) return ColorMode::eight;
    return ColorMode::none;
}
}  // namespace

namespace {
void showTerminalGrid() {
    lastShown = Clock::now();
    if (tooSmall()) {
        showEnlargeRequest();
        return;
    }
    // A grid that has changed size leaves cells of the old size to blank.
    if (gridRows != shownRows || gridCols != shownCols) fullRedraw = true;
    if (!fullRedraw && shownGeneration == gridGeneration) return;
    if (fullRedraw) {
        attrset(A_NORMAL);
        erase();
        clearok(curscr, TRUE);
    }
    drawGrid();
    refresh();
    shownGeneration = gridGeneration;
    shownRows = gridRows;
    shownCols = gridCols;
    fullRedraw = false;
    requestShown = false;
}

void showTerminalGridIfDue() {
    if (Clock::now() - lastShown >= std::chrono::milliseconds(50)) showGrid();
}

constexpr GridDisplay terminalDisplay{showTerminalGrid, showTerminalGridIfDue};
}  // namespace

// Whether the terminal database knows TERM and the type can place the
// cursor (asked without newterm, which keeps memory of a failed start). A
// type without cursor addressing would draw every row on one line.
TerminalStart terminalTypeFits() {
    int found = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &found) != OK) return TerminalStart::unknownType;
    char* move = tigetstr("cup");
    bool canMove = move && move != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    return canMove ? TerminalStart::started : TerminalStart::notFullScreen;
}

TerminalStart startTerminal() {
    if (terminalActive) return TerminalStart::started;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return TerminalStart::notATerminal;
    if (TerminalStart fits = terminalTypeFits(); fits != TerminalStart::started) return fits;
    // Only the character type: numbers in files must not take the user's
    // decimal separator.
    std::setlocale(LC_CTYPE, "");
    utf8Terminal = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    set_escdelay(25);
    terminalScreen = newterm(nullptr, stdout, stdin);
    if (!terminalScreen) return TerminalStart::unknownType;
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    colorMode = chooseColorMode();
    std::memset(pairTable, 0, sizeof pairTable);
    nextPair = 1;
    shownCursorMode = -1;
    fullRedraw = true;
    requestShown = false;
    pastedKeys.clear();
    writePasteMode(pasteOn);
    terminalActive = true;
    keySource = terminalKeySource;
    setGridDisplay(&terminalDisplay);
    showGrid();
    return TerminalStart::started;
}

void endTerminal() {
    if (!terminalActive) return;
    terminalActive = false;
    setGridDisplay(nullptr);
    if (keySource == terminalKeySource) keySource = nullptr;
    writePasteMode(pasteOff);
    curs_set(1);
    endwin();
    delscreen(terminalScreen);
    terminalScreen = nullptr;
}

void resetTerminalState() {
    endTerminal();
    terminalActive = false;
    sizeWithoutTerminal = TerminalSize{};
    hangUpHook = nullptr;
    terminalScreen = nullptr;
    colorMode = ColorMode::none;
    utf8Terminal = false;
    fullRedraw = true;
    requestShown = false;
    shownGeneration = 0;
    shownRows = shownCols = 0;
    lastShown = {};
    shownCursorMode = -1;
    pastedKeys.clear();
    std::fill(&pairTable[0][0], &pairTable[0][0] + sizeof pairTable / sizeof pairTable[0][0], 0);
    nextPair = 1;
}

void suspendTerminal() {
    if (!terminalActive) return;
    // The child starts on the screen as the grid shows it, in the colours
    // of the cell under the cursor, with the terminal in its normal modes
    // (this also leaves keypad mode). Leaving curses by endwin would switch
    // back to the screen from before the program.
    showGrid();
    Cell under = screenGrid[(cursorRow() - 1) * screenCols + (cursorColumn() - 1)];
    Look look = lookOf(under.attr & 0x7F);
    vid_attr(look.attrs, look.pair, nullptr);
    def_prog_mode();
    reset_shell_mode();
    writePasteMode(pasteOff);
}

void resumeTerminal() {
    if (!terminalActive) return;
    reset_prog_mode();
    writePasteMode(pasteOn);
    // What the child left the colours at is unknown: going through another
    // attribute makes curses send the reset and know that it did.
    vid_attr(A_BOLD, 0, nullptr);
    vid_attr(A_NORMAL, 0, nullptr);
    shownCursorMode = -1;
    fullRedraw = true;
    requestShown = false;
    showGrid();
}

TerminalSize terminalSize() {
    if (!terminalActive) return sizeWithoutTerminal;
    return TerminalSize{LINES, COLS};
}

void soundBell() {
    if (terminalActive) beep();
}
