#include "base/text.h"

#include <cstring>

namespace {

const char32_t cp437High[128] = {
    0xC7,   0xFC,   0xE9,   0xE2,   0xE4,   0xE0,   0xE5,   0xE7,   0xEA,   0xEB,   0xE8,   0xEF,   0xEE,
    0xEC,   0xC4,   0xC5,   0xC9,   0xE6,   0xC6,   0xF4,   0xF6,   0xF2,   0xFB,   0xF9,   0xFF,   0xD6,
    0xDC,   0xA2,   0xA3,   0xA5,   0x20A7, 0x192,  0xE1,   0xED,   0xF3,   0xFA,   0xF1,   0xD1,   0xAA,
    0xBA,   0xBF,   0x2310, 0xAC,   0xBD,   0xBC,   0xA1,   0xAB,   0xBB,   0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x3B1,  0xDF,   0x393,  0x3C0,  0x3A3,  0x3C3,  0xB5,   0x3C4,
    0x3A6,  0x398,  0x3A9,  0x3B4,  0x221E, 0x3C6,  0x3B5,  0x2229, 0x2261, 0xB1,   0x2265, 0x2264, 0x2320,
    0x2321, 0xF7,   0x2248, 0xB0,   0x2219, 0xB7,   0x221A, 0x207F, 0xB2,   0x25A0, 0xA0,
};

}  // namespace

bool isControlCharacter(char32_t p) { return p < 0x20 || (p >= 0x7F && p < 0xA0); }

bool isBidiFormatting(char32_t p) {
    return p == 0x061C || p == 0x200E || p == 0x200F || (p >= 0x202A && p <= 0x202E) || (p >= 0x2066 && p <= 0x2069);
}

void appendUtf8(std::string& out, char32_t p) {
    if (p < 0x80) {
        out += char(p);
    } else if (p < 0x800) {
        out += char(0xC0 | (p >> 6));
        out += char(0x80 | (p & 0x3F));
    } else if (p < 0x10000) {
        out += char(0xE0 | (p >> 12));
        out += char(0x80 | ((p >> 6) & 0x3F));
        out += char(0x80 | (p & 0x3F));
    } else {
        out += char(0xF0 | (p >> 18));
        out += char(0x80 | ((p >> 12) & 0x3F));
        out += char(0x80 | ((p >> 6) & 0x3F));
        out += char(0x80 | (p & 0x3F));
    }
}

std::u32string toCodePoints(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t p;
        int len = utf8SequenceAt(text, i, &p);
        if (len == 0) {
            p = 0xFFFD;
            len = 1;
        }
        out += p;
        i += len;
    }
    return out;
}

std::string toUtf8(std::u32string_view points) {
    std::string out;
    out.reserve(points.size());
    for (char32_t p : points) appendUtf8(out, p);
    return out;
}

int textLength(std::string_view text) {
    int n = 0;
    for (size_t i = 0; i < text.size();) {
        char32_t p;
        int len = utf8SequenceAt(text, i, &p);
        i += len ? len : 1;
        ++n;
    }
    return n;
}

std::string textMid(std::string_view text, int start, int count) {
    size_t i = 0;
    int n = 0;
    char32_t p;
    while (i < text.size() && n < start) {
        int len = utf8SequenceAt(text, i, &p);
        i += len ? len : 1;
        ++n;
    }
    size_t from = i;
    n = 0;
    while (i < text.size() && n < count) {
        int len = utf8SequenceAt(text, i, &p);
        i += len ? len : 1;
        ++n;
    }
    return std::string(text.substr(from, i - from));
}

std::string textLeft(std::string_view text, int count) { return textMid(text, 0, count); }

void upperCaseInPlace(std::string& text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
}

std::string upperCaseName(std::string_view name) {
    std::string upper(name);
    upperCaseInPlace(upper);
    return upper;
}

std::string upperCase(std::string_view text) {
    std::string out = textLeft(text, 80);
    upperCaseInPlace(out);
    return out;
}

std::string padRight(std::string_view text, int width) {
    if (width <= 0) return "";
    std::string out = textLeft(text, width);
    int len = textLength(out);
    if (len < width) out.append(width - len, ' ');
    return out;
}

std::string padLeft(std::string_view text, int width) {
    int len = textLength(text);
    std::string out;
    if (len < width) out.assign(width - len, ' ');
    out += text;
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        // ASCII, most of any text, eight bytes at a time.
        uint64_t word;
        if (i + 8 <= bytes.size() && (std::memcpy(&word, bytes.data() + i, 8), !(word & 0x8080808080808080ull))) {
            i += 8;
            continue;
        }
        char32_t p;
        int len = utf8SequenceAt(bytes, i, &p);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

char32_t cp437ToUnicode(unsigned char byte) { return byte < 0x80 ? byte : cp437High[byte - 0x80]; }

std::string decodeFileLine(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) appendUtf8(out, cp437ToUnicode(c));
    return out;
}

std::string decodeFileName(std::string_view bytes) {
    bool plain = true;  // printable ASCII, the usual name, needs no decoding
    for (unsigned char c : bytes) plain = plain && c >= 0x20 && c < 0x7F;
    if (plain) return std::string(bytes);
    std::u32string points;
    if (isValidUtf8(bytes)) {
        points = toCodePoints(bytes);
    } else {
        for (unsigned char c : bytes) points += char32_t(c);
    }
    for (char32_t& p : points)
        if (isControlCharacter(p)) p = U'?';
    return toUtf8(points);
}

std::string printableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t point;
        int length = utf8SequenceAt(text, i, &point);
        if (length == 0) {
            out += '?';
            ++i;
            continue;
        }
        if (isControlCharacter(point) || isBidiFormatting(point))
            out += '?';
        else
            out.append(text.substr(i, size_t(length)));
        i += size_t(length);
    }
    return out;
}
