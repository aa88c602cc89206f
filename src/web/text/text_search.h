// Positions are 0-based byte offsets; a failed search gives `none` (npos).
// The searches that walk a text from a start on, as the list reader does.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace tp::web {

// Occurrences of one needle in one text, by the rules of text_find, for
// searches from non-decreasing starts: they share their work, so walking a
// page marker by marker costs one pass over it rather than one per marker.
// The text must outlive the scanner.
class TextScanner {
 public:
  TextScanner(std::string_view text, std::string_view needle, bool ignore_case = false);
  ~TextScanner();
  TextScanner(const TextScanner&) = delete;
  TextScanner& operator=(const TextScanner&) = delete;

  static constexpr std::size_t none = std::string_view::npos;
  // 0-based offset of the first occurrence at or after `from` (0-based) that
  // starts on a character; `none` when there is none or the needle is empty.
  std::size_t next(std::size_t from);

 private:
  struct State;
  std::string_view text_, needle_;
  bool ignore_case_;
  std::unique_ptr<State> state_;
  std::size_t floor_ = 0;  // earlier answers hold from here on
  bool done_ = false;      // the last search found nothing from floor_ on
};

// Whether the searches may scan thirty-two bytes at a time (AVX2) where the
// processor can, as they do unless told otherwise; without, they scan as
// on any x86-64, so a test can check those scans on any machine too.
void allow_wide_scans(bool allowed);

// 0-based offset of the first `c` in `text` at or after `from`; `none` when
// there is none. For the short distances between markup in a block.
inline std::size_t find_byte(std::string_view text, std::size_t from, char c) { return text.find(c, from); }

}  // namespace tp::web
