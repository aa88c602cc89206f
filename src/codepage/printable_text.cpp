/*
 * Turns UTF-8 of any origin into text fit to show, in two styles that share one classification of
 * code points. shown_as() sorts a code point, using a binary search of a range table for the
 * invisible ones. PrintableText::add() acts on the answer and carries the open break and the
 * character limit from call to call. printable_text() feeds a decoded text through it, while
 * quoted_text() uses the classification only to choose between copying a character and escaping
 * its bytes.
 */
#include "codepage/printable_text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace tp::codepage {

namespace {

constexpr char32_t replacement = 0xFFFD;

struct Range {
  char32_t first;
  char32_t last;
};

// Unicode 15.0's format characters (general category Cf), the line and
// paragraph separators, and the Tags block's unassigned code points, kept
// for more tags; in order, for the search.
constexpr Range invisible[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x2029},
    {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE0000}, {0xE0001, 0xE0001}, {0xE0002, 0xE001F}, {0xE0020, 0xE007F},
};

bool is_invisible(char32_t code) {
  // The search finds the first range that starts past `code`, so only the one before it can hold
  // it. U+200C finds 2028 and falls in 200B..200F; U+2010 gets the same range and fails on its
  // last. This needs the table sorted and without overlaps.
  const Range* after = std::upper_bound(std::begin(invisible), std::end(invisible), code,
                                        [](char32_t c, const Range& r) { return c < r.first; });
  return after != std::begin(invisible) && code <= std::prev(after)->last;
}

}  // namespace

Shown shown_as(char32_t code) {
  // Tested ahead of the controls: all three lie below 0x20 and would otherwise come back as
  // replaced.
  if (code == '\t' || code == '\n' || code == '\r') return Shown::space;
  if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return Shown::replaced;
  return is_invisible(code) ? Shown::dropped : Shown::as_is;
}

bool PrintableText::add(char32_t code) {
  switch (shown_as(code)) {
    case Shown::dropped:
      return !cut_;
    case Shown::space:
      // One space for the whole run, however many breaks and invisible
      // characters it holds.
      if (in_break_) return !cut_;
      in_break_ = true;
      code = ' ';
      break;
    case Shown::replaced:
      in_break_ = false;
      code = replacement;
      break;
    case Shown::as_is:
      in_break_ = false;
      break;
  }
  // Reached only by a character that adds output, so invisible ones after exactly most_ characters
  // do not count as a cut. Once set, cut_ stays set.
  if (cut_ || chars_ == most_) {
    cut_ = true;
    return false;
  }
  append_utf8(text_, code);
  ++chars_;
  return true;
}

std::string printable_text(std::string_view utf8) {
  PrintableText text;
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Char c = utf8_char_at(utf8, i);
    text.add(c.code);
    i += c.length;
  }
  return text.text();
}

std::string quoted_text(std::string_view text) {
  constexpr std::size_t longest = 120;
  // The cut counts bytes and may split a character; what is left of it then reads as ill-formed
  // and is escaped.
  const std::string_view head = text.substr(0, longest);
  std::string out = "\"";
  for (std::size_t i = 0; i < head.size();) {
    const Utf8Char c = utf8_char_at(head, i);
    if (c.well_formed && shown_as(c.code) == Shown::as_is) {
      if (c.code == '"' || c.code == '\\') out += '\\';
      out.append(head.substr(i, c.length));
    } else {
      for (std::size_t k = 0; k < c.length; ++k) {
        char escaped[8];
        // Without the cast a negative char would be widened with its sign and print as eight
        // digits instead of two.
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(head[i + k]));
        out += escaped;
      }
    }
    i += c.length;
  }
  out += '"';
  if (text.size() > longest) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace tp::codepage
