// Positions are 0-based byte offsets; a failed search gives npos.
// The one search the text operations and the list reader are built on.
#pragma once

#include <cstddef>
#include <string_view>

#include "codepage/gbk_chars.h"

namespace tp::web {

// Occurrences of `sub` in `text` that start on a character, one after
// another; with ignore_case, ASCII letters of `sub` that stand as characters
// match either case (a letter as a trail byte never folds). Each candidate is
// compared in full: fine for markers, which are short. Starts that do not go
// back share one walk over where characters start. The texts must outlive it.
class TextSearch {
 public:
  static constexpr std::size_t none = std::string_view::npos;
  TextSearch(std::string_view text, std::string_view sub, bool ignore_case = false);
  // Offset of the first occurrence at or after `from`; `none` when there is
  // none or `sub` is empty.
  std::size_t next(std::size_t from);

 private:
  std::string_view text_, sub_;
  bool fold_;
  codepage::Boundaries starts_;
};

inline std::size_t text_search(std::string_view text, std::string_view sub, std::size_t from = 0,
                               bool ignore_case = false) {
  return TextSearch(text, sub, ignore_case).next(from);
}

}  // namespace tp::web
