// The number grammars of everything read as text: the catalog file, the
// defaults file, the free-space search and the print-layout prompts.
#pragma once
#include <cstdint>
#include <string_view>

// Leading blanks, an optional "+" or "-", decimal digits, and nothing after
// them; a value beyond 64 bits is refused.
bool parseWholeNumber(std::string_view text, int64_t& value);

// Leading blanks, an optional "+" or "-", digits, an optional fraction ("."
// and digits) and an optional exponent ("E" or "e", an optional sign,
// digits), and nothing after them. A number out of a double's range (1e999,
// and 1e-999 too) is refused.
bool parseRealNumber(std::string_view text, double& value);

// A whole number as above (a decimal outside -32768..32767 is refused), or
// the sign followed by "$" and hexadecimal digits, up to four of them as a
// 16-bit pattern ("$FFFF" is -1). false leaves value 0.
bool parseInteger(std::string_view text, int& value);
