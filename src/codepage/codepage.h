// No positions: whole texts converted between the code pages GBK, UTF-8 and
// UTF-16 through iconv. A text ends at its first NUL; what the source gets
// wrong or the target lacks is replaced, and the rest survives. No Qt, and
// nothing else of the web layer: the toolkit's side links it on its own.
#pragma once

#include <string>
#include <string_view>

namespace tp::codepage {

using Bytes = std::string;  // may hold NUL bytes

inline constexpr int cp_gbk = 936;
inline constexpr int cp_utf8 = 65001;

// UTF-16 units (host byte order) including the terminating zero unit; empty
// for an empty text.
Bytes to_utf16(std::string_view text, int code_page = cp_utf8);
std::string from_utf16(std::string_view utf16_bytes, int code_page = cp_gbk);
std::string gbk_to_utf8(std::string_view text);

}  // namespace tp::codepage
