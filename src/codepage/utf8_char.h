// No positions beyond a byte offset. The one reader of UTF-8: every place
// that decodes UTF-8 (the code pages, the printable text, JSON read and
// written) steps through it, so none keeps a decoder of its own. No Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tp::codepage {

// The character at byte `at` of `text` (at < text.size()): its code point and
// length. A byte that starts no well-formed character (a cut one, an overlong
// form, a surrogate, past U+10FFFF) is U+FFFD one byte long, so the next byte
// is read on its own. Eight bytes, so it comes back in a register.
struct Utf8Char {
  char32_t code;
  std::uint8_t length;
  bool well_formed;
  // Ill-formed: the bytes that began the character, its lead and the
  // continuations that fit it (at least 1). A converter writes one
  // replacement for them, as Unicode advises and iconv does; printable text
  // shows each byte as its own U+FFFD. Well-formed: the length.
  std::uint8_t subpart_length;
};

// What utf8_char_at reads out of line: every form but the two it reads inline.
Utf8Char utf8_char_past_the_common(std::string_view text, std::size_t at);

// ASCII and most CJK characters (three bytes whose lead needs no range check
// on the second byte: E1 to EC, EE, EF) inline: the code page converters call
// it for every character of a page.
inline Utf8Char utf8_char_at(std::string_view text, std::size_t at) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const unsigned char b = s[0];
  if (b < 0x80) return {b, 1, true, 1};
  if (text.size() - at >= 3 && b >= 0xE1 && b <= 0xEF && b != 0xED && (s[1] & 0xC0) == 0x80 &&
      (s[2] & 0xC0) == 0x80) {
    return {static_cast<char32_t>((b & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F)), 3, true, 3};
  }
  return utf8_char_past_the_common(text, at);
}

// The code point as UTF-8, appended (U+FFFD for what is no character).
void append_utf8(std::string& out, char32_t code);

// The text with every byte that starts no well-formed character as U+FFFD,
// and nothing else changed.
std::string well_formed_utf8(std::string_view text);

}  // namespace tp::codepage
