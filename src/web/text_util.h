// Texts are std::string holding GBK bytes (see DESIGN.md). Positions are
// 1-based, a failed search gives -1, and every scan steps over a double-byte
// character as one unit without reading past the end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "web/text/clock_text.h"
#include "web/text/codepage.h"
#include "web/text/gbk_literal.h"
#include "web/text/number_text.h"
#include "web/text/utf8_to_gbk.h"

namespace tp::web {

// --- base operations -------------------------------------------------------
int text_length(std::string_view text);
std::string text_left(std::string_view text, int n);
std::string text_right(std::string_view text, int n);
std::string text_mid(std::string_view text, int start, int n);
int text_find(std::string_view text, std::string_view sub, int start = 1, bool ignore_case = false);
int text_find_last(std::string_view text, std::string_view sub);
std::string text_lower(std::string_view text);
std::string text_upper(std::string_view text);
std::string text_trim(std::string_view text);
// The same as a view into `text`.
std::string_view text_trim_view(std::string_view text);
std::string text_remove_spaces(std::string_view text);
// The same on `n` bytes at `text`, without a copy; returns how many are kept.
std::size_t text_remove_spaces_in_place(char* text, std::size_t n);
std::string text_replace(std::string_view text, std::string_view old_sub, std::string_view new_sub,
                         bool case_sensitive = true);
std::vector<std::string> text_split(std::string_view text, std::string_view separator);
std::string blank_text(int n);
std::string repeat_text(std::string_view text, int n);
std::string char_of_code(int code);
// Text of bytes: up to the first NUL.
std::string text_of_bytes(std::string_view bytes);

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

// The first occurrence of each of a few needles (case respected) that starts
// on a character, as text_find finds them one by one. Each needle is looked
// for by its rarest pair of neighbouring bytes: one pass, sixteen or
// thirty-two places at a time, finds where each pair first stands, and ends
// once all have been seen; then each pair's needles are compared there, and
// at its next places while one is still missing. For reading many short
// texts (the blocks of a list page) for the same markers.
class FirstOccurrences {
 public:
  static constexpr std::size_t max_needles = 8;
  static constexpr std::size_t none = std::string_view::npos;
  explicit FirstOccurrences(const std::vector<std::string>& needles);
  std::size_t needle_size(std::size_t k) const { return needles_[k].size(); }
  // at[k]: offset of needle k's first occurrence in `text`, or `none`.
  void find(std::string_view text, std::size_t (&at)[max_needles]) const;

 private:
  std::vector<std::string> needles_;
  std::size_t size_[max_needles] = {};
  std::uint8_t anchor_[max_needles] = {};  // offset of the pair looked for
  // The distinct pairs looked for; a needle of one byte has the pair of
  // that byte and any byte (`any_second`).
  struct Pair {
    char first, second;
    bool any_second;
  };
  std::vector<Pair> pairs_;
  std::uint8_t needles_of_[max_needles] = {};  // of pair j: bit k, needle k is looked for by it
};

// Whether the searches may scan thirty-two bytes at a time (AVX2) where the
// processor can, as they do unless told otherwise; without, they scan as
// on any x86-64, so a test can check those scans on any machine too.
void allow_wide_scans(bool allowed);

// 0-based offset of the first `c` in `text` at or after `from`; `none` when
// there is none. For the short distances between markup in a block.
inline std::size_t find_byte(std::string_view text, std::size_t from, char c) { return text.find(c, from); }

// --- helpers ---------------------------------------------------------------
std::string text_between(std::string_view text, std::string_view left, std::string_view right,
                         int start = 1, bool ignore_case = false);

std::string url_encode(std::string_view text, bool keep_unreserved = false, bool as_utf8 = false);

}  // namespace tp::web
