// No positions: text from outside the program (the site's, a settings
// file's, another program's) as a terminal, a desktop notice or a person
// reading a file may be given it. One rule for every place that shows such
// text, so none keeps a rule of its own. UTF-8 in and out; no Qt.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "codepage/utf8_char.h"

namespace tp::codepage {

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

// Text from outside (a value, a path, a key) as one line of a message names
// it, in double quotes: each character that is not shown as it is escaped
// byte by byte (\xNN), so the member sees what is there; quotes and
// backslashes escaped, and a long text cut short.
std::string quoted_text(std::string_view text);

}  // namespace tp::codepage
