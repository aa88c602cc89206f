// No positions. What the code page library's converters share: the
// encodings by their iconv names (UTF-8 they read through utf8_char.h), and
// the copy of a run of ASCII, which is the same in all of them. Internal to
// src/codepage (codepage.cpp, gbk_to_utf8.cpp and utf8_to_gbk.cpp).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Copies the eight bytes at `in` to `out` when all of them are ASCII;
// false, copying nothing, when one is not or fewer are left.
inline bool copy_ascii8(const uchar* in, std::size_t left, char* out) {
  if (left < 8) return false;
  std::uint64_t word;
  std::memcpy(&word, in, 8);
  if ((word & 0x8080808080808080ULL) != 0) return false;
  std::memcpy(out, in, 8);
  return true;
}

}  // namespace tp::codepage::detail
