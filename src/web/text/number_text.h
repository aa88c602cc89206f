// No positions: numbers written as text, and the number a text starts with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tp::web {

// After blanks and a sign, the digits the text starts with (full-width forms
// count too); 0 when there are none, INT_MAX or INT_MIN past the range.
int text_to_int(std::string_view text);
std::string int_to_text(long long value);
// Up to thirteen significant digits, with a decimal point whatever the locale.
std::string double_to_text(double value);
// Upper-case hexadecimal, without a leading zero.
std::string byte_hex(std::uint8_t byte);

}  // namespace tp::web
