#include "base/number_conversion.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

size_t skipBlanks(std::string_view text, size_t at) {
    while (at < text.size() && text[at] == ' ') ++at;
    return at;
}

size_t skipSign(std::string_view text, size_t at) {
    return at < text.size() && (text[at] == '+' || text[at] == '-') ? at + 1 : at;
}

size_t skipDigits(std::string_view text, size_t at) {
    while (at < text.size() && isDigit(text[at])) ++at;
    return at;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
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

bool parseWholeNumber(std::string_view text, int64_t& value) {
    size_t at = skipBlanks(text, 0);
    bool negative = at < text.size() && text[at] == '-';
    at = skipSign(text, at);
    if (at == text.size()) return false;
    // Eighteen digits cannot overflow: only a longer number is checked digit by digit.
    bool checked = text.size() - at > 18;
    int64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        int digit = text[at] - '0';
        if (digit < 0 || digit > 9) return false;
        if (checked && magnitude > (std::numeric_limits<int64_t>::max() - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

bool parseBoundedNumber(std::string_view text, int64_t limit, int64_t& value) {
    if (text.empty()) return false;
    int64_t v = 0;
    for (char c : text) {
        if (!isDigit(c) || v > limit / 10 || v * 10 > limit - (c - '0')) return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

bool parseByteCount(std::string_view text, std::string_view units, int64_t limit, int64_t& bytes) {
    int64_t unit = 1;
    size_t at = text.empty() ? std::string_view::npos : units.find(asciiUpper(text.back()));
    if (at != std::string_view::npos) {
        for (size_t i = 0; i <= at; ++i) unit *= 1024;
        text.remove_suffix(1);
    }
    int64_t number;
    if (!parseBoundedNumber(text, limit / unit, number)) return false;
    bytes = number * unit;
    return true;
}

bool parseRealNumber(std::string_view text, double& value) {
    size_t start = skipBlanks(text, 0);
    size_t at = skipSign(text, start);
    size_t end = skipDigits(text, at);
    if (end == at) return false;
    if (end < text.size() && text[end] == '.') {
        at = end + 1;
        end = skipDigits(text, at);
        if (end == at) return false;
    }
    if (end < text.size() && (text[end] == 'E' || text[end] == 'e')) {
        at = skipSign(text, end + 1);
        end = skipDigits(text, at);
        if (end == at) return false;
    }
    if (end != text.size()) return false;
    // from_chars takes no "+".
    if (text[start] == '+') ++start;
    double v = 0;
    auto [stop, ec] = std::from_chars(text.data() + start, text.data() + end, v);
    if (ec != std::errc() || stop != text.data() + end || !std::isfinite(v)) return false;
    value = v;
    return true;
}

bool parseInteger(std::string_view text, int& value) {
    value = 0;
    size_t sign = skipBlanks(text, 0);
    size_t at = skipSign(text, sign);
    if (at < text.size() && text[at] == '$') {
        bool negative = at > sign && text[sign] == '-';
        return at + 1 < text.size() && parseHex(text.substr(at + 1), negative, value);
    }
    int64_t v = 0;
    if (!parseWholeNumber(text, v) || v < -32768 || v > 32767) return false;
    value = int(v);
    return true;
}

std::string humanSize(double bytes) {
    if (bytes < 0) return "<DIR>";
    if (bytes < 1024) return std::to_string(int64_t(bytes));
    static const char units[] = "KMGTPE";
    double value = bytes / 1024;
    int unit = 0;
    while (value >= 1023.5 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    char text[16];
    if (value < 9.95)
        std::snprintf(text, sizeof text, "%.1f%c", value, units[unit]);
    else
        std::snprintf(text, sizeof text, "%.0f%c", value, units[unit]);
    return text;
}
