#include "base/text_cells.h"

#include <locale.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "base/text.h"

namespace {

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool breaksAfter(char32_t ch) {
    return ch == ' ' || std::u32string_view(U".-/,_;:+").find(ch) != std::u32string_view::npos;
}

// How many of points (from first on) fill at most cells cells.
size_t pointsInCells(const std::u32string& points, size_t first, int cells) {
    size_t end = first;
    for (int used = 0; end < points.size() && (used += cellWidth(points[end])) <= cells;) ++end;
    return end;
}

}  // namespace

// The C library's width, as the terminal library draws it, whatever the
// program's own locale is.
int cellWidth(char32_t ch) {
    if (ch < 0x7F) return 1;
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (!utf8) return 1;
    locale_t old = uselocale(utf8);
    int width = wcwidth(wchar_t(ch));
    uselocale(old);
    return width == 2 ? 2 : 1;
}

bool joinsPrevious(char32_t ch) {
    if (ch < 0x300) return false;
    utf8proc_category_t category = utf8proc_category(utf8proc_int32_t(ch));
    return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_MC || category == UTF8PROC_CATEGORY_ME;
}

std::string composedText(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    utf8proc_uint8_t* composed = nullptr;
    auto options = utf8proc_option_t(UTF8PROC_STABLE | UTF8PROC_COMPOSE);
    utf8proc_ssize_t length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                           utf8proc_ssize_t(text.size()), &composed, options);
    if (length < 0) return std::string(text);
    std::string out(reinterpret_cast<const char*>(composed), size_t(length));
    std::free(composed);
    return out;
}

int textCells(std::string_view text) {
    if (isAscii(text)) return int(text.size());
    int cells = 0;
    for (char32_t ch : toCodePoints(composedText(text))) cells += cellWidth(ch);
    return cells;
}

std::string cutToCells(std::string_view text, int cells) {
    if (cells <= 0) return "";
    if (isAscii(text)) return std::string(text.substr(0, size_t(cells)));
    std::string out;
    int used = 0;
    for (char32_t ch : toCodePoints(composedText(text))) {
        used += cellWidth(ch);
        if (used > cells) break;
        appendUtf8(out, ch);
    }
    return out;
}

std::string padToCells(std::string_view text, int cells) {
    std::string out = cutToCells(text, cells);
    int used = textCells(out);
    if (used < cells) out.append(size_t(cells - used), ' ');
    return out;
}

std::string padCellsLeft(std::string_view text, int cells) {
    int used = textCells(text);
    std::string out = used < cells ? std::string(size_t(cells - used), ' ') : std::string();
    return out + composedText(text);
}

std::vector<std::string> wrapToCells(std::string_view text, int cells, int rows) {
    std::u32string points = toCodePoints(composedText(text));
    std::vector<std::string> out;
    if (cells <= 0 || rows <= 0) return out;
    size_t at = 0;
    while (at < points.size() && int(out.size()) < rows) {
        // A character wider than the row still goes in, alone.
        size_t end = std::max(at + 1, pointsInCells(points, at, cells));
        if (end < points.size() && int(out.size()) == rows - 1) {
            // The last row the text may have: cut, and say so.
            end = pointsInCells(points, at, cells - 3);
            out.push_back(toUtf8(std::u32string_view(points).substr(at, end - at)) + "...");
            return out;
        }
        if (end < points.size()) {
            size_t least = at + (end - at) / 2;
            for (size_t b = end; b > least; --b)
                if (breaksAfter(points[b - 1])) {
                    end = b;
                    break;
                }
        }
        size_t shown = end;
        if (shown > at && points[shown - 1] == ' ' && end < points.size()) --shown;
        out.push_back(toUtf8(std::u32string_view(points).substr(at, shown - at)));
        at = end;
    }
    return out;
}
