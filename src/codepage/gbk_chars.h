// Positions are 0-based byte offsets. The GBK character model the code
// pages and the text operations share.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tp::codepage {

using uchar = unsigned char;
inline constexpr std::size_t npos = std::string_view::npos;

inline uchar byte_at(std::string_view s, std::size_t i) { return static_cast<uchar>(s[i]); }

// GBK: a lead byte 81..FE pairs with a following byte 40..FE other than 7F.
// A lead before anything else (a control byte, a space, ';', '=', '"', '<',
// '>') stands alone, so markup and separators after a stray high byte from
// the site are still seen as such.
inline bool is_lead(uchar c) { return c >= 0x81 && c <= 0xFE; }
inline bool is_trail(uchar c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

inline std::size_t char_len(std::string_view s, std::size_t i) {
  return (is_lead(byte_at(s, i)) && i + 1 < s.size() && is_trail(byte_at(s, i + 1))) ? 2 : 1;
}

inline bool is_ascii_letter(uchar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A text ends at its first NUL, as the platform's -1 length does.
inline std::string_view up_to_nul(std::string_view s) {
  const void* z = std::memchr(s.data(), 0, s.size());
  return z ? s.substr(0, static_cast<std::size_t>(static_cast<const char*>(z) - s.data())) : s;
}

// Answers "does a character start at p?" for non-decreasing p. A byte that
// cannot lead always ends a character (alone or as a trail byte), so only the
// run of lead bytes just before p matters: inside it bytes pair up, and its
// last byte, when left over, pairs with p only if p can trail. No byte is
// looked at twice across queries.
class Boundaries {
 public:
  explicit Boundaries(std::string_view s) : s_(s) {}

  bool at(std::size_t p) {
    if (p < known_) {
      if (p == last_) return last_start_;  // asked again
      known_ = 0;                          // sent back: start over
    }
    std::size_t q = p;
    while (q > known_ && is_lead(byte_at(s_, q - 1))) --q;
    const bool start = (p - q) % 2 == 0 || p >= s_.size() || !is_trail(byte_at(s_, p));
    known_ = start ? p : p + 1;  // a trail byte is followed by a start
    last_ = p;
    last_start_ = start;
    return start;
  }

 private:
  std::string_view s_;
  std::size_t known_ = 0;  // a known character start
  std::size_t last_ = npos;
  bool last_start_ = false;
};

}  // namespace tp::codepage
