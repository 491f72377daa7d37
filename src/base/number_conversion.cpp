#include "base/number_conversion.h"

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool parseDecimal(std::string_view digits, bool negative, int& value) {
    long magnitude = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > 32768) return false;
    }
    long v = negative ? -magnitude : magnitude;
    if (v > 32767) return false;
    value = int(v);
    return true;
}

bool parseHex(std::string_view digits, bool negative, int& value) {
    long pattern = 0;
    for (char c : digits) {
        int d = hexDigit(c);
        if (d < 0) return false;
        pattern = pattern * 16 + d;
        if (pattern > 0xFFFF) return false;
    }
    int v = int(pattern >= 0x8000 ? pattern - 0x10000 : pattern);
    // Negating the 16-bit pattern stays in 16 bits (-$8000 is -32768).
    if (negative) v = v == -32768 ? -32768 : -v;
    value = v;
    return true;
}

}  // namespace

bool parseInteger(std::string_view text, int& value) {
    value = 0;
    size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return false;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    bool hex = i < text.size() && text[i] == '$';
    if (hex) ++i;
    std::string_view digits = text.substr(i);
    if (digits.empty()) return false;
    int v = 0;
    if (!(hex ? parseHex(digits, negative, v) : parseDecimal(digits, negative, v))) return false;
    value = v;
    return true;
}
