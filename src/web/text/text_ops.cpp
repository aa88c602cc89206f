#include "web/text/text_ops.h"

#include <algorithm>
#include <climits>

#include "codepage/gbk_chars.h"
#include "codepage/gbk_literal.h"
#include "web/text/text_search.h"

namespace tp::web {

using namespace codepage;

namespace {

inline int clamp_to_int(std::size_t v) {
  return v > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(v);
}

// Space at i: 0x20 or the full-width A1 A1. Returns its length, 0 if none.
inline std::size_t space_len(std::string_view s, std::size_t i) {
  const uchar c = byte_at(s, i);
  if (c == 0x20) return 1;
  if (c == 0xA1 && i + 1 < s.size() && byte_at(s, i + 1) == 0xA1) return 2;
  return 0;
}

}  // namespace

// --- base operations ---------------------------------------------------------

int text_length(std::string_view text) { return clamp_to_int(text.size()); }

std::string text_left(std::string_view text, int n) {
  if (n <= 0) return {};
  return std::string(text.substr(0, static_cast<std::size_t>(n)));
}

std::string text_right(std::string_view text, int n) {
  if (n <= 0) return {};
  const auto k = std::min(text.size(), static_cast<std::size_t>(n));
  return std::string(text.substr(text.size() - k));
}

std::string text_mid(std::string_view text, int start, int n) {
  if (n <= 0 || start < 1 || static_cast<std::size_t>(start) > text.size()) return {};
  return std::string(text.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(n)));
}

int text_find(std::string_view text, std::string_view sub, int start, bool ignore_case) {
  const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start) - 1;
  const bool searched_empty = from >= text.size();
  // An empty sub is found at position 1 whatever the start, as long as there
  // is something left to search.
  if (sub.empty()) return searched_empty ? -1 : 1;
  if (searched_empty) return -1;
  const std::size_t p = text_search(text, sub, from, ignore_case);
  return p == npos ? -1 : clamp_to_int(p + 1);
}

int text_find_last(std::string_view text, std::string_view sub) {
  // Same answer as text_find for an empty sub, so "found?" agrees.
  if (sub.empty()) return text.empty() ? -1 : 1;
  TextSearch search(text, sub);
  std::size_t last = npos;
  for (std::size_t p = search.next(0); p != npos; p = search.next(p + 1)) last = p;
  return last == npos ? -1 : clamp_to_int(last + 1);
}

std::string text_lower(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size();) {
    const uchar c = static_cast<uchar>(out[i]);
    if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 32);
    i += char_len(out, i);  // a trail byte is never a letter of its own
  }
  return out;
}

std::string text_trim(std::string_view text) { return std::string(text_trim_view(text)); }

std::string_view text_trim_view(std::string_view text) {
  std::size_t first = 0;
  for (std::size_t sp; first < text.size() && (sp = space_len(text, first)) != 0;) first += sp;
  // From the end, only the run of lead bytes before a candidate decides where
  // characters start (after any other byte one starts), so the middle of the
  // text is not walked and each run is looked at a bounded number of times.
  const auto run_start = [&](std::size_t e) {
    while (e > first && is_lead(byte_at(text, e - 1))) --e;
    return e;
  };
  std::size_t end = text.size();
  while (end > first) {
    const std::size_t q = run_start(end);
    if (q < end) {
      if ((end - q) % 2 != 0) break;  // a lone lead byte ends the text
      std::size_t e = end;
      while (e - q >= 2 && byte_at(text, e - 1) == 0xA1 && byte_at(text, e - 2) == 0xA1) e -= 2;
      const bool run_was_all_spaces = e == q;
      if (e == end) break;
      end = e;
      if (!run_was_all_spaces) break;
      continue;
    }
    // 0x20 is never a trail byte.
    if (byte_at(text, end - 1) != 0x20) break;
    --end;
  }
  return text.substr(first, end - first);
}

std::string text_remove_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t sp = space_len(text, i);
    if (sp != 0) {
      i += sp;
      continue;
    }
    const std::size_t len = char_len(text, i);
    out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

std::string text_replace(std::string_view text, std::string_view old_sub, std::string_view new_sub,
                         bool case_sensitive) {
  if (old_sub.empty() || text.size() < old_sub.size()) return std::string(text);
  TextSearch search(text, old_sub, !case_sensitive);
  std::size_t p = search.next(0);
  if (p == npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (; p != npos; p = search.next(pos)) {
    out.append(text.substr(pos, p - pos));
    out.append(new_sub);
    pos = p + old_sub.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::vector<std::string> text_split(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  TextSearch search(text, separator);
  std::size_t pos = 0;
  for (std::size_t p = search.next(0); p != npos; p = search.next(pos)) {
    pieces.emplace_back(text.substr(pos, p - pos));
    pos = p + separator.size();
  }
  if (pos < text.size()) pieces.emplace_back(text.substr(pos));
  return pieces;
}

std::string text_of_bytes(std::string_view bytes) { return std::string(up_to_nul(bytes)); }

// --- helpers ---------------------------------------------------------------------

std::string text_between(std::string_view text, std::string_view left, std::string_view right,
                         int start, bool ignore_case) {
  static const std::string& quote_marker = gbk("#引号");
  // Markers seldom spell a quote that way: no copies then.
  std::string l_quoted, r_quoted;
  std::string_view l = left, r = right;
  if (left.find('#') != std::string_view::npos) l = l_quoted = text_replace(left, quote_marker, "\"");
  if (right.find('#') != std::string_view::npos) r = r_quoted = text_replace(right, quote_marker, "\"");
  int a = text_find(text, l, start, ignore_case);
  if (a == -1) return {};
  a += text_length(l);
  const int b = text_find(text, r, a, ignore_case);
  if (b == -1) return {};
  return text_mid(text, a, b - a);
}

}  // namespace tp::web
