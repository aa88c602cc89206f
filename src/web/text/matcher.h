// Positions are 0-based byte offsets, npos for none. The single-needle
// searches (exact, on a character start, case-blind) that the text operations
// and the scanners are built on; internal to src/web/text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "web/text/gbk_chars.h"

namespace tp::web::detail {

// True when some single-byte character of s is an ASCII letter, i.e. when
// ignoring case can change what s matches.
inline bool has_foldable_letter(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); i += char_len(s, i)) {
    if (is_ascii_letter(byte_at(s, i))) return true;
  }
  return false;
}

// Knuth-Morris-Pratt over a needle of symbols: where a matcher's fast scan
// would re-read too much, it takes over and reads each symbol of the text
// once. The caller hands it the text's symbols one position at a time.
template <class Symbol>
class Kmp {
 public:
  void build(std::vector<Symbol> needle, std::size_t from) {
    needle_ = std::move(needle);
    const std::size_t m = needle_.size();
    fail_.assign(m + 1, 0);
    for (std::size_t k = 1, b = 0; k < m; ++k) {
      while (b > 0 && needle_[k] != needle_[b]) b = fail_[b];
      if (needle_[k] == needle_[b]) ++b;
      fail_[k + 1] = b;
    }
    restart(from);
  }
  void restart(std::size_t from) {
    pos_ = from;
    state_ = 0;
  }
  std::size_t pos() const { return pos_; }

  // The next match that starts at or after `from`, reading symbol_at(j) for
  // j from where the last call stopped up to n; npos for none.
  template <class SymbolAt>
  std::size_t next(std::size_t from, std::size_t n, SymbolAt symbol_at) {
    const std::size_t m = needle_.size();
    if (from > pos_) restart(from);
    // Drop partial matches that began before `from`.
    while (state_ > 0 && pos_ - state_ < from) state_ = fail_[state_];
    while (pos_ < n) {
      const Symbol c = symbol_at(pos_++);
      while (state_ > 0 && needle_[state_] != c) state_ = fail_[state_];
      if (needle_[state_] == c) ++state_;
      if (state_ == m) {
        const std::size_t start = pos_ - m;
        state_ = fail_[m];
        if (start >= from) return start;
      }
    }
    return npos;
  }

 private:
  std::vector<Symbol> needle_;
  std::vector<std::size_t> fail_;
  std::size_t pos_ = 0, state_ = 0;
};

// Raw occurrences of a needle (at any byte), found in increasing order for
// non-decreasing `from`. memmem does the scanning; each call re-reads up to a
// needle's length, so once that overhead would exceed the haystack's size we
// switch to KMP, which never re-reads: the total stays linear.
class RawMatcher {
 public:
  RawMatcher(std::string_view hay, std::string_view needle)
      : hay_(hay), needle_(needle), budget_(2 * hay.size() + 1024) {}

  std::size_t next(std::size_t from) {
    const std::size_t n = hay_.size(), m = needle_.size();
    if (from > n || n - from < m) return npos;
    if (!kmp_) {
      if (m == 1) {
        const void* p = std::memchr(hay_.data() + from, needle_[0], n - from);
        return p ? static_cast<std::size_t>(static_cast<const char*>(p) - hay_.data()) : npos;
      }
      if (n - from <= kShortHay) return next_short(from);
      const std::size_t cost = m + 32;  // needle re-read + per-call setup
      if (budget_ >= cost) {
        budget_ -= cost;
        const void* p = memmem(hay_.data() + from, n - from, needle_.data(), m);
        return p ? static_cast<std::size_t>(static_cast<const char*>(p) - hay_.data()) : npos;
      }
      start_kmp(from);
    }
    return next_kmp(from);
  }

 private:
  // memmem's setup outweighs the scan on a short haystack (a list item's
  // block): memchr to the first byte, then compare. Every compare is charged
  // to the same budget, so a pathological needle still ends in KMP.
  static constexpr std::size_t kShortHay = 2048;
  std::size_t next_short(std::size_t from) {
    const std::size_t n = hay_.size(), m = needle_.size();
    const char first = needle_[0];
    for (std::size_t p = from; p + m <= n; ++p) {
      const void* hit = std::memchr(hay_.data() + p, first, n - m + 1 - p);
      if (hit == nullptr) return npos;
      p = static_cast<std::size_t>(static_cast<const char*>(hit) - hay_.data());
      if (hay_[p + m - 1] == needle_[m - 1] &&
          std::memcmp(hay_.data() + p + 1, needle_.data() + 1, m - 1) == 0) {
        return p;
      }
      if (budget_ < m) {
        start_kmp(p + 1);
        return next_kmp(p + 1);
      }
      budget_ -= m;
    }
    return npos;
  }

  void start_kmp(std::size_t from) {
    kmp_ = true;
    kmp_search_.build(std::vector<char>(needle_.begin(), needle_.end()), from);
  }

  std::size_t next_kmp(std::size_t from) {
    return kmp_search_.next(from, hay_.size(), [this](std::size_t j) { return hay_[j]; });
  }

  std::string_view hay_, needle_;
  std::size_t budget_;
  bool kmp_ = false;
  Kmp<char> kmp_search_;
};

// Occurrences that start on a character, left to right.
class CharMatcher {
 public:
  CharMatcher(std::string_view hay, std::string_view needle) : raw_(hay, needle), bounds_(hay) {}

  std::size_t next(std::size_t from) {
    for (;;) {
      const std::size_t p = raw_.next(from);
      if (p == npos || bounds_.at(p)) return p;
      from = p + 1;
    }
  }

 private:
  RawMatcher raw_;
  Boundaries bounds_;
};

// Occurrences of a needle that start on a character, left to right for
// non-decreasing `from`; with ignore_case, ASCII letters match either case.
// Works in place: folding a copy of the text would make every search cost
// the whole text.
//
// Where a candidate starts on a character and its bytes match (letters either
// way), the text splits into characters exactly as the needle does: folding
// touches only letters, which never lead and can always trail. So a per-byte
// compare suffices: letters of the needle that stand as characters match
// either case (OR 0x20), every other byte (trail bytes included) exactly.
//
// Candidates come from a 16-byte scan for the needle's first and last bytes;
// each is verified in full. Verification is paid from a budget that grows
// with the text passed over; once it runs dry (a needle such as "aa...ab" over
// "aaaa"), KMP over (trail byte?, byte) symbols takes over, which never looks
// at a byte twice.
class FoldMatcher {
 public:
  FoldMatcher(std::string_view hay, std::string_view needle, bool ignore_case)
      : hay_(hay), bounds_(hay), m_(needle.size()), fold_(ignore_case), budget_(needle.size() + 256) {
    folded_ = reinterpret_cast<const uchar*>(needle.data());
    if (!fold_) return;  // an exact search compares the needle as it is
    // Needles are markers, mostly short: no allocation for them.
    uchar* folded = m_ <= kInline ? inline_ : (heap_.resize(2 * m_), heap_.data());
    uchar* mask = folded + m_;
    for (std::size_t i = 0; i < m_;) {
      const uchar c = byte_at(needle, i);
      folded[i] = c;
      mask[i] = 0;
      if (char_len(needle, i) == 2) {
        folded[i + 1] = byte_at(needle, i + 1);
        mask[i + 1] = 0;
        i += 2;
        continue;
      }
      if (is_ascii_letter(c)) {
        folded[i] = static_cast<uchar>(c | 0x20);
        mask[i] = 0x20;
      }
      ++i;
    }
    folded_ = folded;
    mask_ = mask;
  }
  FoldMatcher(const FoldMatcher&) = delete;
  FoldMatcher& operator=(const FoldMatcher&) = delete;

  std::size_t next(std::size_t from) {
    const std::size_t n = hay_.size();
    if (m_ == 0 || from > n || n - from < m_) return npos;
    if (!kmp_) {
      const std::size_t p = scan(from);
      if (p != kSwitch) return p;
    }
    return next_kmp(from);
  }

 private:
  static constexpr std::size_t kInline = 48;
  static constexpr std::size_t kSwitch = npos - 1;

  // Full check of a candidate whose first and last bytes match: the found
  // position, npos for a miss, or kSwitch when the budget is spent.
  std::size_t check(std::size_t q);

  // The first occurrence from `from` on, npos for none, or kSwitch once the
  // budget is spent; in matcher.cpp, beside the lanes it scans with.
  std::size_t scan(std::size_t from);

  void start_kmp(std::size_t from) {
    kmp_ = true;
    // The needle as symbols: its bytes (letters folded), trail bytes marked.
    std::vector<unsigned> sym(folded_, folded_ + m_);
    for (std::size_t i = 0; i + 1 < m_; ++i) {
      if (is_lead(folded_[i]) && is_trail(folded_[i + 1])) sym[++i] |= 0x100u;
    }
    kmp_search_.build(std::move(sym), from);
    char_start_ = bounds_.at(from) ? from : from + 1;
  }

  std::size_t next_kmp(std::size_t from) {
    if (from > kmp_search_.pos()) char_start_ = bounds_.at(from) ? from : from + 1;
    return kmp_search_.next(from, hay_.size(), [this](std::size_t j) {
      unsigned s = byte_at(hay_, j);
      if (j == char_start_) {
        char_start_ = j + char_len(hay_, j);
        if (fold_ && s >= 'A' && s <= 'Z') s |= 0x20u;
      } else {
        s |= 0x100u;  // a trail byte
      }
      return s;
    });
  }

  std::string_view hay_;
  Boundaries bounds_;
  std::size_t m_;
  bool fold_;
  std::size_t budget_;
  uchar inline_[2 * kInline];
  std::vector<uchar> heap_;
  const uchar* folded_ = nullptr;  // the needle, letters lowered when folding
  const uchar* mask_ = nullptr;    // 0x20 where a letter matches either case; none when exact
  bool kmp_ = false;
  Kmp<unsigned> kmp_search_;  // symbols: 0x100 marks a trail byte
  std::size_t char_start_ = 0;
};

// The search to use: memchr and memmem (which beat a 16-byte scan on the
// short blocks of a list page) when case counts, the scan above otherwise.
class Matcher {
 public:
  Matcher(std::string_view hay, std::string_view needle, bool ignore_case) {
    if (ignore_case && has_foldable_letter(needle)) {
      fold_.emplace(hay, needle, true);
    } else {
      exact_.emplace(hay, needle);
    }
  }
  std::size_t next(std::size_t from) { return fold_ ? fold_->next(from) : exact_->next(from); }

 private:
  std::optional<CharMatcher> exact_;
  std::optional<FoldMatcher> fold_;
};

}  // namespace tp::web::detail
