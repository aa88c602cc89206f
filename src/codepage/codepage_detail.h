// No positions. What the code page library's two converters share: the
// encodings by their iconv names (UTF-8 they read through utf8_char.h).
// Internal to src/codepage (codepage.cpp and utf8_to_gbk.cpp).
#pragma once

#include <bit>
#include <cstddef>

#include "codepage/gbk_chars.h"

namespace tp::codepage::detail {

enum Enc { kGbk = 0, kUtf8 = 1, kUtf16 = 2 };

inline const char* iconv_name(Enc e) {
  switch (e) {
    case kGbk: return "GBK";
    case kUtf8: return "UTF-8";
    case kUtf16: break;
  }
  return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

}  // namespace tp::codepage::detail
