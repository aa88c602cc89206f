/*
 * Decodes and encodes single UTF-8 characters, and repairs whole texts with the two together. The
 * decoder never fails: ill-formed input yields U+FFFD with a length of 1, so a caller that steps
 * by the length always moves on and reaches the end.
 */
#include "codepage/utf8_char.h"

namespace tp::codepage {

namespace {

constexpr char32_t replacement = 0xFFFD;

}  // namespace

Utf8Char utf8_char_past_the_common(std::string_view text, std::size_t at) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const std::size_t left = text.size() - at;
  const unsigned char b = s[0];
  const auto bad = [](std::uint8_t subpart) { return Utf8Char{replacement, 1, false, subpart}; };
  if (b < 0x80) return {b, 1, true, 1};
  // 80..BF are continuations, C0 and C1 could only start overlong ASCII, and F5 up would pass
  // U+10FFFF: none of them can lead.
  const std::uint8_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (n == 0) return bad(1);
  // The second byte's range rules out overlong forms, surrogates and what
  // lies past U+10FFFF.
  const unsigned char least = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
  // ED A0 would begin the surrogates at U+D800, and F4 90 would begin U+110000.
  const unsigned char most = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
  char32_t code = n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
  for (std::uint8_t k = 1; k < n; ++k) {
    // The text ends inside the character: for E4 BD at the end, k reaches 2 and both bytes form
    // the subpart.
    if (k == left) return bad(k);
    const unsigned char t = s[k];
    if (t < (k == 1 ? least : 0x80) || t > (k == 1 ? most : 0xBF)) return bad(k);
    // Each continuation adds six bits: F0 9F 98 80 goes 0, 1F, 7D8, 1F600.
    code = (code << 6) | (t & 0x3F);
  }
  return {code, n, true, n};
}

void append_utf8(std::string& out, char32_t code) {
  // Surrogates and values past U+10FFFF are swapped first, so the branches below write only
  // well-formed UTF-8.
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = replacement;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string well_formed_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = utf8_char_at(text, i);
    if (c.well_formed) {
      out.append(text.substr(i, c.length));
    } else {
      append_utf8(out, replacement);
    }
    // Steps by length, not subpart_length, so a cut E4 BD becomes two U+FFFD.
    i += c.length;
  }
  return out;
}

}  // namespace tp::codepage
