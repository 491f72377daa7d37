// Text measured in the cells of the screen: a character of an East Asian
// script or an emoji takes two, every other character one. Lines that must
// fit a column are padded and cut in cells, always between characters.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Two for a wide character (East Asian wide and fullwidth, emoji), one for
// any other: a character the screen cannot show takes the one cell of its
// replacement.
int cellWidth(char32_t ch);
// A combining mark, which belongs to the character before it: an editor
// moves, deletes and cuts the two together.
bool joinsPrevious(char32_t ch);
// The text composed (NFC), as the screen draws it: an accent stored apart
// from its letter (as macOS writes names) joins it in one cell. Text that is
// ASCII, or not UTF-8, is returned as it is.
std::string composedText(std::string_view text);
// The cells the composed text takes.
int textCells(std::string_view text);
// The composed text cut to at most cells cells, between characters.
std::string cutToCells(std::string_view text, int cells);
// The same, filled with blanks to exactly cells cells.
std::string padToCells(std::string_view text, int cells);
// Blanks in front until the text takes cells cells; never cut.
std::string padCellsLeft(std::string_view text, int cells);
// The text in rows of at most cells cells. A row that does not hold the
// rest ends after its last space or punctuation (. - / , _ ; : +) in its
// second half, else where its cells run out; a space a row ends at is not
// shown. Beyond rows rows the last one ends in "..." instead.
std::vector<std::string> wrapToCells(std::string_view text, int cells, int rows);
