// No positions. What the code page library's two converters share: the
// encodings by their iconv names, and how a UTF-8 sequence is read. Internal
// to src/codepage (codepage.cpp and utf8_to_gbk.cpp).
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

// Length of the well-formed UTF-8 sequence at s, or 0 when ill-formed; then
// `bad` is the length of its longest well-formed prefix (at least 1), which is
// replaced as one unit.
inline std::size_t utf8_sequence(const uchar* s, std::size_t avail, std::size_t& bad) {
  const uchar c = s[0];
  std::size_t len = 0;
  uchar lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const bool ok = k < avail && s[k] >= (k == 1 ? lo : 0x80) && s[k] <= (k == 1 ? hi : 0xBF);
    if (!ok) {
      bad = k;
      return 0;
    }
  }
  return len;
}

}  // namespace tp::codepage::detail
