// Text helpers. Texts are UTF-8; every length, cut and padding counts code
// points, never bytes.
#pragma once
#include <string>
#include <string_view>

// Length of the UTF-8 sequence at text[i] with its code point, or 0 when
// it is not UTF-8 (overlong, a surrogate, beyond U+10FFFF, cut short).
inline int utf8SequenceAt(std::string_view text, size_t i, char32_t* point) {
    unsigned char c = text[i];
    if (c < 0x80) {
        *point = c;
        return 1;
    }
    int len = c >= 0xF0 ? (c <= 0xF4 ? 4 : 0) : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (len == 0 || i + len > text.size()) return 0;
    char32_t p = c & (0x3F >> (len - 1));
    for (int k = 1; k < len; ++k) {
        unsigned char d = text[i + k];
        if ((d & 0xC0) != 0x80) return 0;
        p = (p << 6) | (d & 0x3F);
    }
    if ((len == 3 && p < 0x800) || (len == 4 && (p < 0x10000 || p > 0x10FFFF)) || (p >= 0xD800 && p <= 0xDFFF))
        return 0;
    *point = p;
    return len;
}

// Code points of a UTF-8 text (an invalid byte counts as one code point).
std::u32string toCodePoints(std::string_view text);
std::string toUtf8(std::u32string_view points);
void appendUtf8(std::string& out, char32_t point);

// Number of code points.
int textLength(std::string_view text);
// The first count code points (all of them when there are fewer).
std::string textLeft(std::string_view text, int count);
// count code points from the 0-based code point position start.
std::string textMid(std::string_view text, int start, int count);

// Letters a-z become A-Z; the text is first cut to 80 characters.
std::string upperCase(std::string_view text);
// Letters a-z become A-Z in the whole text (names longer than 80 included).
void upperCaseInPlace(std::string& text);
std::string upperCaseName(std::string_view name);
// A key with a-z turned to A-Z; every other key unchanged.
inline int upperKey(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }
// The first width characters, filled with blanks on the right to width.
std::string padRight(std::string_view text, int width);
// Blanks put in front until the text is width characters long; never cut.
std::string padLeft(std::string_view text, int width);

bool isValidUtf8(std::string_view bytes);
// A line of a text file: UTF-8 as it is, anything else read as code page 437.
std::string decodeFileLine(std::string_view bytes);
// A file name from the disk: UTF-8 as it is, anything else read as Latin-1;
// control characters become "?".
std::string decodeFileName(std::string_view bytes);
// C0, DEL and C1 control characters.
bool isControlCharacter(char32_t point);
// The characters that reorder text on a terminal (U+202E turns what follows
// around): marks, embeddings, overrides and isolates.
bool isBidiFormatting(char32_t point);
// A text from a file or the command line made safe to print outside the
// grid (standard error): control characters, bidirectional formatting and
// bytes that are not UTF-8 become "?", so no escape sequence reaches the
// terminal and nothing turns the line around.
std::string printableText(std::string_view text);
// Code page 437 character for a byte.
char32_t cp437ToUnicode(unsigned char byte);
