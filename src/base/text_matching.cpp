#include "base/text_matching.h"

#include <utf8proc.h>

#include <cstdlib>

#include "base/text.h"

namespace {

// NFC and Unicode case folding; false when the text is not UTF-8.
bool composeAndFold(std::string& text) {
    utf8proc_uint8_t* folded = nullptr;
    auto options = utf8proc_option_t(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);
    utf8proc_ssize_t length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                           utf8proc_ssize_t(text.size()), &folded, options);
    if (length < 0) return false;
    text.assign(reinterpret_cast<const char*>(folded), size_t(length));
    std::free(folded);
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
    if (!isAsciiText(text)) composeAndFold(text);
    upperCaseInPlace(text);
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
