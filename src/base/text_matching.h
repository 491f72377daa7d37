// The form a text takes before names, comments and patterns are compared:
// what the user types and what the disk holds match whatever the script,
// the case or the way an accent was written.
#pragma once
#include <string>
#include <string_view>

// Folds text in place for comparing. Text of ASCII alone keeps the old
// rule: a-z become A-Z, nothing else changes. Any other text is first
// composed (NFC, so a name written decomposed, as macOS does, equals the
// same name typed here) and case-folded by Unicode's rules (Ü and ü, Σ and
// ς, ß and SS), and then its a-z become A-Z. Folding twice changes nothing.
void foldForMatching(std::string& text);
// The folded text into buffer, which is reused between calls.
std::string_view foldInto(std::string& buffer, std::string_view text);
std::string foldedForMatching(std::string_view text);
bool isAsciiText(std::string_view text);
// The fold by Unicode's library alone, the reference folding is held to: a
// text is folded a code point at a time from a table the library fills,
// and only stretches that compose (decomposed accents) go to the library.
std::string foldedByLibrary(std::string_view text);
// Drops the table of folded code points.
void resetTextMatching();
