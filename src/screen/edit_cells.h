// The line editor's text as the cells of its field: each character (a code
// point with the combining marks that follow it) takes one cell, or two for
// a wide one (East Asian, emoji), as the grid draws it. Positions count
// cells; a character is inserted, deleted and cut whole, never in half.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct EditCell {
    enum Kind : unsigned char {
        head,    // the first cell of a character: the character itself
        tail,    // a further cell of the character before it
        filler,  // a blank that keeps a wide character off a line's last cell
    };
    std::u32string text;
    Kind kind = head;
    bool operator==(const EditCell&) const = default;
};

class EditCells {
public:
    EditCells() = default;
    // The text composed (NFC), a character a cell or two.
    explicit EditCells(std::string_view text);
    std::string utf8() const;  // fillers left out
    // What the cells show from first, count of them: a character cut by
    // either end shows as blanks.
    std::string shown(size_t first, size_t count) const;

    size_t size() const { return cells_.size(); }
    bool operator==(const EditCells&) const = default;
    bool isHead(size_t pos) const { return pos < cells_.size() && cells_[pos].kind == EditCell::head; }
    bool isTail(size_t pos) const { return pos < cells_.size() && cells_[pos].kind == EditCell::tail; }
    bool isFiller(size_t pos) const { return pos < cells_.size() && cells_[pos].kind == EditCell::filler; }
    // The first cell of the character at pos.
    size_t headOf(size_t pos) const;
    // Cells of the character that starts at pos (a filler: 1).
    size_t widthAt(size_t pos) const;
    // The position after the last cell that is not a blank; 0 for none.
    size_t endOfText() const;

    // Adds the character typed: a combining mark joins the character before
    // pos; returns the cells the caret moves on.
    size_t insert(size_t pos, char32_t ch);
    // Removes the character that covers pos.
    void eraseAt(size_t pos);
    // Blanks up to size cells.
    void padTo(size_t size);
    // At most size cells; a character that would be cut goes whole.
    void cutTo(size_t size);
    // A wide character never starts on the last cell of line 1 (cell
    // lineCells - 1) of a two-line field: a filler goes before it. The
    // caret position is kept on the same character.
    void keepOffLineEnd(size_t lineCells, size_t& caret);
    void clear() { cells_.clear(); }

private:
    std::vector<EditCell> cells_;
    void append(const std::u32string& character);
};
