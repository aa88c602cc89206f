// No positions: text from outside the program (the site's, a settings
// file's, another program's) as a terminal, a desktop notice or a person
// reading a file may be given it. One rule for every place that shows such
// text, so none keeps a rule of its own. UTF-8 in and out; no Qt.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tp::codepage {

// The character at byte `at` of `text` (at < text.size()): its code point and
// length. A byte that starts no well-formed character (a cut one, an overlong
// form, a surrogate, past U+10FFFF) is U+FFFD one byte long, so the next byte
// is read on its own.
struct Utf8Char {
  char32_t code;
  std::size_t length;
  bool well_formed;
};
Utf8Char utf8_char_at(std::string_view text, std::size_t at);

// The code point as UTF-8, appended (U+FFFD for what is no character).
void append_utf8(std::string& out, char32_t code);

// The text with every byte that starts no well-formed character as U+FFFD,
// and nothing else changed.
std::string well_formed_utf8(std::string_view text);

// How a character of such text is shown.
enum class Shown {
  as_is,
  // TAB, LF and CR: a run of them is one space, so lines are joined, never
  // run together.
  space,
  // The other controls (C0, DEL, C1), which a terminal obeys: U+FFFD.
  replaced,
  // Format characters (Unicode 15's Cf, the bidi controls among them) and the
  // line and paragraph separators: invisible, and some reorder the text
  // around them. Left out.
  dropped,
};
Shown shown_as(char32_t code);

// Printable text built one code point at a time, for readers that decode
// text of their own (a JSON string). At most `most` characters are written;
// add() says false once a character that would show came past them.
class PrintableText {
 public:
  explicit PrintableText(std::size_t most = static_cast<std::size_t>(-1)) : most_(most) {}
  bool add(char32_t code);
  // The text so far, and whether a character that would show was left out.
  const std::string& text() const { return text_; }
  bool cut() const { return cut_; }

 private:
  std::size_t most_;
  std::size_t chars_ = 0;
  bool in_break_ = false;
  bool cut_ = false;
  std::string text_;
};

// The whole text as it is shown.
std::string printable_text(std::string_view utf8);

}  // namespace tp::codepage
