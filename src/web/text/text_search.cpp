#include "web/text/text_search.h"

#include <algorithm>

namespace tp::web {

using namespace codepage;

namespace {

inline uchar lower(uchar c) { return c >= 'A' && c <= 'Z' ? static_cast<uchar>(c | 0x20) : c; }

// Whether `sub` stands at `at`, its letters that are characters of their own
// compared either case, every other byte exactly. Where the bytes match so,
// the text splits into characters as `sub` does from `at` on: letters never
// lead, and a lead matched exactly pairs with the same trail byte.
bool folded_match(std::string_view text, std::size_t at, std::string_view sub) {
  for (std::size_t i = 0; i < sub.size(); ++i) {
    const uchar want = byte_at(sub, i), got = byte_at(text, at + i);
    if (char_len(sub, i) == 2) {
      if (got != want || text[at + i + 1] != sub[i + 1]) return false;
      ++i;
    } else if (is_ascii_letter(want) ? lower(got) != lower(want) : got != want) {
      return false;
    }
  }
  return true;
}

bool has_letter(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); i += char_len(s, i)) {
    if (is_ascii_letter(byte_at(s, i))) return true;
  }
  return false;
}

}  // namespace

TextSearch::TextSearch(std::string_view text, std::string_view sub, bool ignore_case)
    : text_(text), sub_(sub), fold_(ignore_case && has_letter(sub)), starts_(text) {}

std::size_t TextSearch::next(std::size_t from) {
  const std::size_t m = sub_.size();
  if (m == 0 || from > text_.size() || text_.size() - from < m) return none;
  if (!fold_) {
    for (std::size_t p = text_.find(sub_, from); p != none; p = text_.find(sub_, p + 1)) {
      if (starts_.at(p)) return p;
    }
    return none;
  }
  // Only where the first byte stands: found plainly, in both cases when it
  // is a letter (a letter is always a character of its own). The next place
  // of each case is kept, so the walk stays linear.
  const uchar first = byte_at(sub_, 0);
  const bool letter = is_ascii_letter(first);
  const char lo = static_cast<char>(letter ? lower(first) : first), up = static_cast<char>(lo & ~0x20);
  const std::size_t last = text_.size() - m;
  std::size_t at_lo = text_.find(lo, from), at_up = letter ? text_.find(up, from) : none;
  for (;;) {
    const std::size_t p = std::min(at_lo, at_up);
    if (p == none || p > last) return none;
    if (folded_match(text_, p, sub_) && starts_.at(p)) return p;
    (p == at_lo ? at_lo : at_up) = text_.find(p == at_lo ? lo : up, p + 1);
  }
}

}  // namespace tp::web
