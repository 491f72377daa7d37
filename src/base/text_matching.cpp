#include "base/text_matching.h"

#include <utf8proc.h>

#include <cstdlib>

#include "base/text.h"

namespace {

constexpr utf8proc_ssize_t shortText = 256;

// NFC and Unicode case folding; false when the text is not UTF-8. A name
// of up to 256 code points is folded on the stack: no allocation, and the
// text is decomposed once instead of twice (once to learn its length).
bool composeAndFold(std::string& text) {
    auto options = utf8proc_option_t(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);
    utf8proc_int32_t codes[shortText];
    utf8proc_ssize_t n = utf8proc_decompose(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                            utf8proc_ssize_t(text.size()), codes, shortText, options);
    if (n < 0) return false;
    if (n <= shortText) {
        n = utf8proc_normalize_utf32(codes, n, options);
        if (n < 0) return false;
        n = utf8proc_reencode(codes, n, options);
        if (n < 0) return false;
        text.assign(reinterpret_cast<const char*>(codes), size_t(n));
        return true;
    }
    utf8proc_uint8_t* folded = nullptr;
    utf8proc_ssize_t length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                           utf8proc_ssize_t(text.size()), &folded, options);
    if (length < 0) return false;
    text.assign(reinterpret_cast<const char*>(folded), size_t(length));
    std::free(folded);
    return true;
}

// Code points that NFC and case folding leave as they are whatever comes
// before or after them, apart from Latin-1's letters, which fold one to one
// (ß to ss, µ to μ): kana and CJK ideographs (not the combining sound marks
// U+3099 and U+309A) and Hangul syllables. Names in these scripts are folded
// without the library, at the speed of ASCII names.
bool foldsAlone(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return true;
    if (c >= 0x3040 && c <= 0x30FF) return c != 0x3099 && c != 0x309A;
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
}

void appendFolded(std::string& out, char32_t c) {
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) c += 0x20;
    if (c == 0xDF) {
        out += "ss";
        return;
    }
    if (c == 0xB5) c = 0x3BC;
    appendUtf8(out, c);
}

// The fold without the library for a text of such code points alone;
// false (text untouched) for any other.
bool foldSimply(std::string& text) {
    if (!isValidUtf8(text)) return false;
    std::u32string codes = toCodePoints(text);
    for (char32_t c : codes)
        if (!foldsAlone(c)) return false;
    std::string out;
    out.reserve(text.size() + 2);
    for (char32_t c : codes) appendFolded(out, c);
    text.swap(out);
    return true;
}

}  // namespace

bool isAsciiText(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

void foldForMatching(std::string& text) {
    // Text that is not UTF-8 keeps the ASCII rule alone.
    if (!isAsciiText(text) && !foldSimply(text)) composeAndFold(text);
    upperCaseInPlace(text);
}

std::string foldedByLibrary(std::string_view text) {
    std::string out(text);
    composeAndFold(out);
    upperCaseInPlace(out);
    return out;
}

std::string_view foldInto(std::string& buffer, std::string_view text) {
    buffer.assign(text);
    foldForMatching(buffer);
    return buffer;
}

std::string foldedForMatching(std::string_view text) {
    std::string out(text);
    foldForMatching(out);
    return out;
}
