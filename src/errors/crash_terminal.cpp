#include "errors/crash_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <clocale>
#include <cstring>

#include "screen/grid.h"

namespace {
termios startModes;
bool haveStartModes = false;
bool utf8Output = true;

// Taken before main, while the terminal is still in its normal mode.
[[maybe_unused]] const bool modesTaken = [] {
    haveStartModes = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &startModes) == 0;
    return true;
}();

struct RawOutput {
    char bytes[4096];
    size_t used = 0;

    void flush() {
        size_t done = 0;
        while (done < used) {
            ssize_t n = ::write(STDOUT_FILENO, bytes + done, used - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        used = 0;
    }
    void add(char byte) {
        if (used == sizeof bytes) flush();
        bytes[used++] = byte;
    }
    void add(const char* text) {
        while (*text) add(*text++);
    }
    void addNumber(int value) {
        char digits[12];
        int n = 0;
        do digits[n++] = char('0' + value % 10);
        while ((value /= 10) > 0 && n < 11);
        while (n > 0) add(digits[--n]);
    }
    void addChar(char32_t ch) {
        if (!utf8Output) {
            add(ch < 0x80 ? char(ch) : asciiFor(ch));
            return;
        }
        if (ch < 0x80) {
            add(char(ch));
        } else if (ch < 0x800) {
            add(char(0xC0 | (ch >> 6)));
            add(char(0x80 | (ch & 0x3F)));
        } else if (ch < 0x10000) {
            add(char(0xE0 | (ch >> 12)));
            add(char(0x80 | ((ch >> 6) & 0x3F)));
            add(char(0x80 | (ch & 0x3F)));
        } else {
            add(char(0xF0 | (ch >> 18)));
            add(char(0x80 | ((ch >> 12) & 0x3F)));
            add(char(0x80 | ((ch >> 6) & 0x3F)));
            add(char(0x80 | (ch & 0x3F)));
        }
    }
    static char asciiFor(char32_t ch) {
        switch (ch) {
            case U'─':
            case U'═':
                return '-';
            case U'│':
            case U'║':
                return '|';
            case U'┌':
            case U'┐':
            case U'└':
            case U'┘':
            case U'╔':
            case U'╗':
            case U'╚':
            case U'╝':
                return '+';
            default:
                return '?';
        }
    }
};

// PC colours have blue in bit 0 and red in bit 2; ANSI the other way round.
int ansiColor(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

void addAttribute(RawOutput& out, uint8_t attr) {
    int foreground = attr & 0x0F, background = (attr >> 4) & 0x07;
    out.add("\x1b[0;");
    out.addNumber((foreground & 8 ? 90 : 30) + ansiColor(foreground & 7));
    out.add(';');
    out.addNumber(40 + ansiColor(background));
    if (attr & 0x80) out.add(";5");
    out.add('m');
}
}  // namespace

void resetCrashTerminal() { utf8Output = true; }

void noteTerminalEncoding() {
    const char* codeset = nl_langinfo(CODESET);
    utf8Output = codeset && std::strcmp(codeset, "UTF-8") == 0;
}

void writeGridRaw() {
    static RawOutput out;
    out.used = 0;
    out.add("\x1b[?25l");
    for (int row = 0; row < gridRows; ++row) {
        out.add("\x1b[");
        out.addNumber(row + 1);
        out.add(";1H");
        int shown = -1;
        // The last cell is left out so the terminal does not scroll.
        int columns = row == gridRows - 1 ? gridCols - 1 : gridCols;
        for (int column = 0; column < columns; ++column) {
            const Cell& cell = screenGrid[row * gridCols + column];
            if (cell.attr != shown) {
                addAttribute(out, cell.attr);
                shown = cell.attr;
            }
            out.addChar(cell.ch < 0x20 || cell.ch == 0x7F ? U'?' : cell.ch);
        }
    }
    out.add("\x1b[0m");
    out.flush();
}

void waitForRawKey() {
    int flags = fcntl(STDIN_FILENO, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(STDIN_FILENO, F_SETFL, flags & ~O_NONBLOCK);
    termios modes;
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_lflag &= tcflag_t(~(ICANON | ECHO));
        modes.c_cc[VMIN] = 1;
        modes.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    }
    char byte;
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    // The rest of an escape sequence belongs to the same key.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    char rest[64];
    while (poll(&input, 1, 30) > 0 && ::read(STDIN_FILENO, rest, sizeof rest) > 0) {}
}

void restoreTerminalRaw() {
    RawOutput out;
    // Attributes, cursor, keypad mode, bracketed paste, and back from the
    // alternate screen.
    out.add("\x1b[0m\x1b[?25h\x1b[?1l\x1b>\x1b[?2004l\x1b[?1049l");
    out.flush();
    if (haveStartModes) tcsetattr(STDIN_FILENO, TCSAFLUSH, &startModes);
}

void writeErrorRaw(const char* text) {
    size_t length = std::strlen(text);
    while (length > 0) {
        ssize_t n = ::write(STDERR_FILENO, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text += n;
        length -= size_t(n);
    }
}
