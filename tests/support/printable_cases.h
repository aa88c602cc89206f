// Texts from outside as every place that shows them must show them: the
// site's refusal messages, trialpilot-run's lines, tables and JSON lines, the
// check's lines, and the settings' messages (which escape instead); and as
// the code pages read them, through the same reader of UTF-8. One table, so
// that no place keeps a rule of its own.
#pragma once

#include <string>
#include <vector>

namespace tp::testing {

struct PrintableCase {
  const char* what;
  std::string in;       // UTF-8, or bytes that are not
  std::string shown;    // as text: breaks one space, controls U+FFFD, invisible characters gone
  std::string escaped;  // as a settings message shows it: what is not shown as it is, byte by byte
  // As a code page converter reads it (UTF-8 to UTF-16 and back): every
  // character kept, each cut one (its lead and what fits it) one U+FFFD.
  std::string converted = {};  // empty: the same as `in`
  const std::string& as_converted() const { return converted.empty() ? in : converted; }
};

inline const std::string fffd = "\xEF\xBF\xBD";

inline std::vector<PrintableCase> printable_cases() {
  return {
      {"plain text", "纯棉毛巾 500g", "纯棉毛巾 500g", "纯棉毛巾 500g"},
      {"a four-byte character", "a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80"},
      // Lines joined, never run together.
      {"a line break", "line\nbreak", "line break", "line\\x0Abreak"},
      {"CR LF twice", "a\r\n\r\nb", "a b", "a\\x0D\\x0A\\x0D\\x0Ab"},
      {"a tab", "a\tb", "a b", "a\\x09b"},
      {"an invisible character inside a break", "a\n\xE2\x80\x8B\nb", "a b", "a\\x0A\\xE2\\x80\\x8B\\x0Ab"},
      {"breaks apart", "a\nb\nc", "a b c", "a\\x0Ab\\x0Ac"},
      // Controls a terminal obeys are shown, not obeyed.
      {"an escape sequence", "a\x1b[2Jb", "a" + fffd + "[2Jb", "a\\x1B[2Jb"},
      {"a bell", "a\x07", "a" + fffd, "a\\x07"},
      {"DEL", "del\x7f", "del" + fffd, "del\\x7F"},
      {"a C1 CSI", "\xC2\x9B" "31m", fffd + "31m", "\\xC2\\x9B31m"},
      {"the C1 range at both its ends", "\xC2\x80|\xC2\x9F", fffd + "|" + fffd, "\\xC2\\x80|\\xC2\\x9F"},
      {"just outside the controls", "~\xC2\xA0\xC2\xA1", "~\xC2\xA0\xC2\xA1", "~\xC2\xA0\xC2\xA1"},
      {"NEL", "a\xC2\x85" "b", "a" + fffd + "b", "a\\xC2\\x85b"},
      // Format characters: invisible, and some reorder what follows.
      {"U+061C", "a\xD8\x9C" "b", "ab", "a\\xD8\\x9Cb"},
      {"U+200B", "a\xE2\x80\x8B" "b", "ab", "a\\xE2\\x80\\x8Bb"},
      {"U+FEFF", "\xEF\xBB\xBF" "a", "a", "\\xEF\\xBB\\xBFa"},
      {"U+FFF9", "a\xEF\xBF\xB9" "b", "ab", "a\\xEF\\xBF\\xB9b"},
      {"U+00AD", "a\xC2\xAD" "b", "ab", "a\\xC2\\xADb"},
      {"tag characters", "a\xF3\xA0\x80\x81\xF3\xA0\x80\xA0\xF3\xA0\x81\xBF" "b", "ab",
       "a\\xF3\\xA0\\x80\\x81\\xF3\\xA0\\x80\\xA0\\xF3\\xA0\\x81\\xBFb"},
      {"LRM and RLM", "a\xE2\x80\x8E" "b\xE2\x80\x8F", "ab", "a\\xE2\\x80\\x8Eb\\xE2\\x80\\x8F"},
      {"RLO", "a\xE2\x80\xAE" "b", "ab", "a\\xE2\\x80\\xAEb"},
      {"the bidi isolates", "a\xE2\x81\xA6" "b\xE2\x81\xA7" "c\xE2\x81\xA8" "d\xE2\x81\xA9" "e", "abcde",
       "a\\xE2\\x81\\xA6b\\xE2\\x81\\xA7c\\xE2\\x81\\xA8d\\xE2\\x81\\xA9e"},
      {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "abc",
       "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9c"},
      // Their neighbours are ordinary characters.
      {"neighbours of the invisible ones",
       "\xC2\xA0\xC2\xAC\xC2\xAE\xD8\x9B\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xEF\xBF\xBC",
       "\xC2\xA0\xC2\xAC\xC2\xAE\xD8\x9B\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xEF\xBF\xBC",
       "\xC2\xA0\xC2\xAC\xC2\xAE\xD8\x9B\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xEF\xBF\xBC"},
      // Bytes that are not UTF-8, each on its own.
      {"an encoded surrogate", "a\xED\xA0\x80" "b", "a" + fffd + fffd + fffd + "b", "a\\xED\\xA0\\x80b",
       "a" + fffd + fffd + fffd + "b"},
      {"an overlong form", "\xC0\xAF|\xE0\x80\xAF", fffd + fffd + "|" + fffd + fffd + fffd,
       "\\xC0\\xAF|\\xE0\\x80\\xAF", fffd + fffd + "|" + fffd + fffd + fffd},
      {"past U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, "\\xF4\\x90\\x80\\x80",
       fffd + fffd + fffd + fffd},
      // Shown byte by byte, but one cut character to a converter.
      {"a character cut short", "a\xE4\xBE", "a" + fffd + fffd, "a\\xE4\\xBE", "a" + fffd},
      {"a character cut short mid-text", "\xF0\x9F\x98" "a", fffd + fffd + fffd + "a", "\\xF0\\x9F\\x98a",
       fffd + "a"},
      {"a lead byte before ASCII", "a\xE4zz", "a" + fffd + "zz", "a\\xE4zz", "a" + fffd + "zz"},
      {"a byte past 0xF4", "\xF5" "a", fffd + "a", "\\xF5a", fffd + "a"},
      {"GBK", "\xB2\xE2\xCA\xD4", fffd + fffd + fffd + fffd, "\\xB2\\xE2\\xCA\\xD4", fffd + fffd + fffd + fffd},
  };
}

}  // namespace tp::testing
