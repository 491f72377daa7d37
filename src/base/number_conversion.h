// The one conversion from typed or stored text to a number, shared by the
// defaults file and the print-layout prompts.
#pragma once
#include <string_view>

// Leading blanks, an optional "+" or "-", then decimal digits or "$" and
// hexadecimal digits, and nothing after them. The value is a 16-bit integer:
// a decimal outside -32768..32767 is refused, and hexadecimal takes up to
// four digits as a 16-bit pattern ("$FFFF" is -1). false leaves value 0.
bool parseInteger(std::string_view text, int& value);
