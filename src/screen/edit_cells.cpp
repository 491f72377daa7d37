#include "screen/edit_cells.h"

#include "base/text.h"
#include "base/text_cells.h"

namespace {

int widthOf(const std::u32string& character) {
    int cells = 0;
    for (char32_t ch : character) cells += cellWidth(ch);
    return cells;
}

std::string utf8Of(const std::u32string& text) {
    std::string out;
    for (char32_t ch : text) appendUtf8(out, ch);
    return out;
}

}  // namespace

EditCells::EditCells(std::string_view text) {
    std::u32string character;
    for (char32_t ch : toCodePoints(composedText(text))) {
        if (!character.empty() && !joinsPrevious(ch)) {
            append(character);
            character.clear();
        }
        character += ch;
    }
    if (!character.empty()) append(character);
}

void EditCells::append(const std::u32string& character) {
    cells_.push_back({character, EditCell::head});
    for (int k = 1; k < widthOf(character); ++k) cells_.push_back({U"", EditCell::tail});
}

std::string EditCells::utf8() const {
    std::u32string out;
    for (const EditCell& cell : cells_)
        if (cell.kind == EditCell::head) out += cell.text;
    return utf8Of(out);
}

std::string EditCells::shown(size_t first, size_t count) const {
    std::u32string out;
    for (size_t i = first; i < first + count; ++i) {
        if (i >= cells_.size())
            out += U' ';
        else if (cells_[i].kind == EditCell::filler || (cells_[i].kind == EditCell::tail && i == first))
            out += U' ';
        else if (cells_[i].kind == EditCell::head)
            out += i + widthAt(i) > first + count ? std::u32string(U" ") : cells_[i].text;
    }
    return utf8Of(out);
}

size_t EditCells::headOf(size_t pos) const {
    while (pos > 0 && isTail(pos)) --pos;
    return pos;
}

size_t EditCells::widthAt(size_t pos) const {
    if (pos >= cells_.size()) return 1;
    size_t end = pos + 1;
    if (cells_[pos].kind == EditCell::head)
        while (isTail(end)) ++end;
    return end - pos;
}

size_t EditCells::endOfText() const {
    for (size_t i = cells_.size(); i > 0; --i) {
        const EditCell& cell = cells_[i - 1];
        if (cell.kind == EditCell::tail || (cell.kind == EditCell::head && cell.text != U" ")) return i;
    }
    return 0;
}

size_t EditCells::insert(size_t pos, char32_t ch) {
    if (joinsPrevious(ch) && pos > 0) {
        size_t at = headOf(pos - 1);
        if (isHead(at)) {
            std::u32string joined = cells_[at].text + ch;
            std::u32string character = toCodePoints(composedText(utf8Of(joined)));
            size_t before = widthAt(at);
            cells_.erase(cells_.begin() + long(at), cells_.begin() + long(at + before));
            std::vector<EditCell> added{{character, EditCell::head}};
            for (int k = 1; k < widthOf(character); ++k) added.push_back({U"", EditCell::tail});
            cells_.insert(cells_.begin() + long(at), added.begin(), added.end());
            return at + added.size() - pos;
        }
    }
    std::vector<EditCell> added{{std::u32string(1, ch), EditCell::head}};
    for (int k = 1; k < cellWidth(ch); ++k) added.push_back({U"", EditCell::tail});
    if (pos > cells_.size()) pos = cells_.size();
    cells_.insert(cells_.begin() + long(pos), added.begin(), added.end());
    return added.size();
}

void EditCells::eraseAt(size_t pos) {
    if (pos >= cells_.size()) return;
    size_t at = headOf(pos);
    cells_.erase(cells_.begin() + long(at), cells_.begin() + long(at + widthAt(at)));
}

void EditCells::padTo(size_t size) {
    while (cells_.size() < size) cells_.push_back({U" ", EditCell::head});
}

void EditCells::cutTo(size_t size) {
    if (cells_.size() <= size) return;
    cells_.resize(headOf(size));
}

void EditCells::keepOffLineEnd(size_t lineCells, size_t& caret) {
    size_t last = lineCells - 1;
    // Fillers of an earlier layout go first.
    for (size_t i = cells_.size(); i > 0; --i)
        if (cells_[i - 1].kind == EditCell::filler) {
            cells_.erase(cells_.begin() + long(i - 1));
            if (caret >= i) --caret;
        }
    if (isHead(last) && widthAt(last) > 1) {
        cells_.insert(cells_.begin() + long(last), {U" ", EditCell::filler});
        if (caret > last) ++caret;
    }
}
