#include "codepage/utf8_to_gbk.h"

#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "codepage/codepage_detail.h"
#include "codepage/gbk_chars.h"
#include "codepage/utf8_char.h"

namespace tp::codepage {

using namespace detail;

// Direct conversions: same result as going through UTF-16, one pass.
namespace {

// GBK bytes of every BMP code point, built once from iconv itself so the fast
// path below and the converter agree byte for byte: 0 when GBK lacks it, a
// single byte (0x80 to 0xFF), or lead << 8 | trail.
const std::vector<std::uint16_t>& gbk_of_bmp() {
  static const std::vector<std::uint16_t> table = [] {
    std::vector<std::uint16_t> t(0x10000, 0);
    for (std::uint32_t u = 0; u < 0x80; ++u) t[u] = static_cast<std::uint16_t>(u);
    const iconv_t cd = iconv_open("GBK", iconv_name(kUtf16));
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed: UTF-16 -> GBK");
    for (std::uint32_t u = 0x80; u < 0x10000; ++u) {
      if (u >= 0xD800 && u <= 0xDFFF) continue;
      const std::uint16_t unit = static_cast<std::uint16_t>(u);
      char in[2];
      std::memcpy(in, &unit, 2);
      char out[4];
      char* src = in;
      char* dst = out;
      std::size_t src_left = 2, dst_left = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) continue;
      const std::size_t n = sizeof out - dst_left;
      if (n == 1) t[u] = static_cast<uchar>(out[0]);
      if (n == 2) t[u] = static_cast<std::uint16_t>(static_cast<uchar>(out[0]) << 8 | static_cast<uchar>(out[1]));
    }
    iconv_close(cd);
    return t;
  }();
  return table;
}

}  // namespace

std::string utf8_to_gbk(std::string_view text) {
  // Pages are mostly ASCII, which is the same in both: copied as is, eight
  // bytes at a time. Every other character goes through the table, with the
  // converter's rules for what is ill-formed or missing in GBK.
  const std::string_view in = up_to_nul(text);
  const auto& table = gbk_of_bmp();
  std::string out(in.size(), '\0');  // a GBK text is never longer than its UTF-8
  const auto* s = reinterpret_cast<const uchar*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0, used = 0;
  const auto put = [&](std::uint16_t g) {  // a table entry; 0: GBK lacks it
    if (g == 0) {
      out[used++] = '?';
    } else if (g < 0x100) {
      out[used++] = static_cast<char>(g);
    } else {
      out[used++] = static_cast<char>(g >> 8);
      out[used++] = static_cast<char>(g & 0xFF);
    }
  };
  while (i < n) {
    if (copy_ascii8(s + i, n - i, out.data() + used)) {
      i += 8;
      used += 8;
      continue;
    }
    if (s[i] < 0x80) {
      out[used++] = static_cast<char>(s[i++]);
      continue;
    }
    // A cut character is one '?', as the converter makes it.
    const Utf8Char c = utf8_char_at(in, i);
    i += c.subpart_length;
    if (c.length == 3) {
      put(table[c.code]);  // most CJK characters: in the table for sure
    } else if (c.code >= 0xE0000 && c.code <= 0xE007F) {
      // Tag characters: the converter leaves them out, as printable text does.
    } else {
      put(c.well_formed && c.code < 0x10000 ? table[c.code] : 0);
    }
  }
  out.resize(used);
  return out;
}

}  // namespace tp::codepage
