#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "codepage/codepage.h"
#include "codepage/codepage_detail.h"
#include "codepage/gbk_chars.h"

namespace tp::codepage {

using namespace detail;

// Direct conversion: same result as iconv from GBK to UTF-8, one pass.
namespace {

// The code point of every byte (0x80 to 0xFF) and every lead << 8 | trail
// pair, built once from iconv itself so the two agree byte for byte; 0 where
// iconv takes none.
const std::vector<char32_t>& code_of_gbk() {
  static const std::vector<char32_t> table = [] {
    std::vector<char32_t> t(0x10000, 0);
    const iconv_t cd = iconv_open("UTF-32LE", iconv_name(kGbk));
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed: GBK -> UTF-32");
    const auto decode = [&](const char* in, std::size_t n) -> char32_t {
      char* src = const_cast<char*>(in);
      unsigned char out[8];
      char* dst = reinterpret_cast<char*>(out);
      std::size_t src_left = n, dst_left = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) return 0;
      if (src_left != 0 || sizeof out - dst_left != 4) return 0;
      return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
    };
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
      const char in[1] = {static_cast<char>(b)};
      t[b] = decode(in, 1);
    }
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x00; trail <= 0xFF; ++trail) {
        const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        t[lead << 8 | trail] = decode(in, 2);
      }
    }
    iconv_close(cd);
    return t;
  }();
  return table;
}

}  // namespace

std::string gbk_to_utf8(std::string_view text) {
  // ASCII, the most of a page and of a list row, is the same in both: copied
  // as is, eight bytes at a time. Every other character goes through the
  // table, with the converter's rules for what is ill-formed.
  const std::string_view in = up_to_nul(text);
  const auto& table = code_of_gbk();
  const auto* s = reinterpret_cast<const uchar*>(in.data());
  const std::size_t n = in.size();
  std::string out(3 * n, '\0');  // a byte or a pair is at most three bytes of UTF-8
  char* o = out.data();
  std::size_t i = 0;
  while (i < n) {
    if (copy_ascii8(s + i, n - i, o)) {
      i += 8;
      o += 8;
      continue;
    }
    if (s[i] < 0x80) {
      *o++ = static_cast<char>(s[i++]);
      continue;
    }
    // A pair iconv reads, else what it refuses: a pair as one U+FFFD, a
    // byte that cannot lead or a lead before a byte that cannot trail alone.
    char32_t code = i + 1 < n && is_lead(s[i]) ? table[s[i] << 8 | s[i + 1]] : 0;
    if (code != 0) {
      i += 2;
    } else if (i + 1 < n && is_lead(s[i]) && is_trail(s[i + 1])) {
      i += 2;
    } else {
      code = table[s[i++]];
    }
    if (code == 0) code = 0xFFFD;
    // GBK holds nothing past the BMP: two or three bytes.
    if (code < 0x800) {
      *o++ = static_cast<char>(0xC0 | code >> 6);
    } else {
      *o++ = static_cast<char>(0xE0 | code >> 12);
      *o++ = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    }
    *o++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

}  // namespace tp::codepage
