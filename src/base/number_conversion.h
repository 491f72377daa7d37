// The number grammars of everything read as text: the catalog file, the
// defaults file, the free-space search, the print-layout prompts and the
// options of the command line.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Leading blanks, an optional "+" or "-", decimal digits, and nothing after
// them; a value beyond 64 bits is refused.
bool parseWholeNumber(std::string_view text, int64_t& value);

// Leading blanks, an optional "+" or "-", digits, an optional fraction ("."
// and digits) and an optional exponent ("E" or "e", an optional sign,
// digits), and nothing after them. A number out of a double's range (1e999,
// and 1e-999 too) is refused.
bool parseRealNumber(std::string_view text, double& value);

// Decimal digits alone (no blanks, no sign) of a value from 0 to limit. The
// limit is checked as each digit is taken, so no digit can carry it past.
bool parseBoundedNumber(std::string_view text, int64_t limit, int64_t& value);

// A count of bytes: digits as parseBoundedNumber takes them and an optional
// unit letter, in either case, out of units; the first unit is 1024 bytes and
// each further one 1024 times the one before ("KMG": K, M and G). No more
// than limit bytes.
bool parseByteCount(std::string_view text, std::string_view units, int64_t limit, int64_t& bytes);

// A whole number as above (a decimal outside -32768..32767 is refused), or
// the sign followed by "$" and hexadecimal digits, up to four of them as a
// 16-bit pattern ("$FFFF" is -1). false leaves value 0.
bool parseInteger(std::string_view text, int& value);

// 1,234,567: the digits in groups of three, for exact sizes and counts.
std::string groupedDigits(uint64_t n);

// 1.2M, 340K, 12G, 999 (multiples of 1024); <DIR> below zero, as a
// subdirectory entry's size is.
std::string humanSize(double bytes);
