// Positions of the references are 1-based, -1 for none, as text_find gives
// them. Helpers shared by the tests of the text folder: raw bytes, their hex,
// and the plainest character-by-character reading of the search rules, to
// cross-check the searches on generated texts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "web/text/number_text.h"

namespace tp::testing {

using Pieces = std::vector<std::string>;

// Raw bytes, for cases that must not go through a code-page conversion.
inline std::string raw(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

inline std::string hex_of(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    out += web::byte_hex(c);
    out += ' ';
  }
  return out;
}

// Reference scans: the plainest possible character-by-character reading of the
// rules, used to cross-check the searches on generated texts.

// A lead byte 81..FE pairs with a following 40..FE other than 7F; any other
// byte, and a lead before anything else, is a character of its own.
inline std::vector<std::size_t> char_starts(std::string_view s) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < s.size();) {
    starts.push_back(i);
    const auto lead = static_cast<unsigned char>(s[i]);
    const auto trail = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
    const bool pair = lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
    i += pair ? 2 : 1;
  }
  return starts;
}

inline bool ref_match_at(std::string_view text, std::size_t i, std::string_view sub, bool ignore_case) {
  if (text.size() - i < sub.size()) return false;
  const auto sub_starts = char_starts(sub);
  for (std::size_t j = 0; j < sub.size(); ++j) {
    unsigned char a = static_cast<unsigned char>(text[i + j]);
    unsigned char b = static_cast<unsigned char>(sub[j]);
    const bool single = b < 0x80 && std::find(sub_starts.begin(), sub_starts.end(), j) != sub_starts.end();
    if (ignore_case && single) {
      if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
      if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
    }
    if (a != b) return false;
  }
  return true;
}

inline int ref_find(std::string_view text, std::string_view sub, int start, bool ignore_case) {
  for (std::size_t i : char_starts(text)) {
    if (static_cast<int>(i) + 1 >= start && ref_match_at(text, i, sub, ignore_case)) {
      return static_cast<int>(i) + 1;
    }
  }
  return -1;
}

inline int ref_find_last(std::string_view text, std::string_view sub) {
  int last = -1;
  for (std::size_t i : char_starts(text)) {
    if (ref_match_at(text, i, sub, false)) last = static_cast<int>(i) + 1;
  }
  return last;
}

// Non-overlapping occurrences, left to right, each on a character start.
inline std::vector<std::size_t> ref_occurrences(std::string_view text, std::string_view sub, bool ignore_case) {
  std::vector<std::size_t> found;
  std::size_t next_allowed = 0;
  for (std::size_t i : char_starts(text)) {
    if (i >= next_allowed && ref_match_at(text, i, sub, ignore_case)) {
      found.push_back(i);
      next_allowed = i + sub.size();
    }
  }
  return found;
}

inline std::string ref_replace(std::string_view text, std::string_view old_sub, std::string_view new_sub,
                               bool ignore_case) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t p : ref_occurrences(text, old_sub, ignore_case)) {
    out.append(text.substr(pos, p - pos)).append(new_sub);
    pos = p + old_sub.size();
  }
  return out.append(text.substr(pos));
}

inline Pieces ref_split(std::string_view text, std::string_view sep) {
  Pieces out;
  std::size_t pos = 0;
  for (std::size_t p : ref_occurrences(text, sep, false)) {
    out.emplace_back(text.substr(pos, p - pos));
    pos = p + sep.size();
  }
  if (pos < text.size()) out.emplace_back(text.substr(pos));
  return out;
}

}  // namespace tp::testing
