#include "web/text_util.h"

#include <iconv.h>
#include <time.h>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "web/text/gbk_chars.h"

namespace tp::web {

using namespace detail;

namespace {

// Whether n bytes at a and b are the same: a needle's length is known only
// at run time, and a call to memcmp costs more than the compare on a marker.
// Two overlapping units cover a short needle, so a marker of up to 32 bytes
// takes one branch.
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  const auto same = [&]<class Unit>(Unit) {
    Unit a0, a1, b0, b1;
    std::memcpy(&a0, a, sizeof(Unit));
    std::memcpy(&b0, b, sizeof(Unit));
    std::memcpy(&a1, a + n - sizeof(Unit), sizeof(Unit));
    std::memcpy(&b1, b + n - sizeof(Unit), sizeof(Unit));
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  };
#if defined(__SSE2__)
  if (n >= 16) {
    const auto unit = [](const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    for (std::size_t i = 0; i + 32 < n; i += 16) {
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(unit(a + i), unit(b + i))) != 0xFFFF) return false;
    }
    const std::size_t i = n > 32 ? n - 32 : 0;  // the last two units, the second ending at n
    const __m128i head = _mm_cmpeq_epi8(unit(a + i), unit(b + i));
    const __m128i tail = _mm_cmpeq_epi8(unit(a + n - 16), unit(b + n - 16));
    return _mm_movemask_epi8(_mm_and_si128(head, tail)) == 0xFFFF;
  }
#else
  if (n >= 16) return std::memcmp(a, b, n) == 0;
#endif
  if (n >= 8) return same(std::uint64_t{});
  if (n >= 4) return same(std::uint32_t{});
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Whether n bytes at h match `folded` once each is ORed with its `mask`
// byte (0x20 on a letter that matches either case).
inline bool same_folded(const uchar* h, const uchar* folded, const uchar* mask, std::size_t n) {
  const auto same = [&]<class Unit>(Unit, std::size_t k) {
    Unit x, f, m;
    std::memcpy(&x, h + k, sizeof(Unit));
    std::memcpy(&f, folded + k, sizeof(Unit));
    std::memcpy(&m, mask + k, sizeof(Unit));
    return (x | m) == f;
  };
  if (n >= 8) {
    for (std::size_t k = 0; k + 8 < n; k += 8) {
      if (!same(std::uint64_t{}, k)) return false;
    }
    return same(std::uint64_t{}, n - 8);
  }
  if (n >= 4) return same(std::uint32_t{}, 0) && same(std::uint32_t{}, n - 4);
  for (std::size_t k = 0; k < n; ++k) {
    if ((h[k] | mask[k]) != folded[k]) return false;
  }
  return true;
}

// The wider scans where the processor has AVX2; built for any x86-64.
#if defined(__SSE2__) && defined(__GNUC__) && !defined(__AVX2__)
#define TP_WITH_AVX2 __attribute__((target("avx2")))
#else
#define TP_WITH_AVX2
#endif

#if defined(__SSE2__)
const bool has_avx2 = [] {
  __builtin_cpu_init();  // may run before the library's own initializer
  return __builtin_cpu_supports("avx2") != 0;
}();
std::atomic<bool> wide_allowed{true};
inline bool wide_scans() { return has_avx2 && wide_allowed.load(std::memory_order_relaxed); }

// Sixteen places at a time, or with AVX2 thirty-two: bit b of a mask is
// the place b after the window's start. Vectors go by reference: the
// templates below are built without AVX2 and passing one by value would
// change how it is passed; the functions built for AVX2 further down take
// them in whole (flatten), so the vectors stay in registers.
struct Lanes16 {
  static constexpr std::size_t width = 16;
  using reg = __m128i;
  static void splat(reg& r, char c) { r = _mm_set1_epi8(c); }
  static void load(reg& r, const char* p) { r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static std::uint32_t pair_mask(const reg& v0, const reg& v1, const reg& f, const reg& s, const reg& a) {
    const reg second = _mm_or_si128(_mm_cmpeq_epi8(v1, s), a);
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(v0, f), second)));
  }
  // Where a is f and b is s once ORed with their masks.
  static std::uint32_t ends_mask(const reg& a, const reg& b, const reg& f, const reg& fm, const reg& s,
                                 const reg& sm) {
    const reg first = _mm_cmpeq_epi8(_mm_or_si128(a, fm), f), second = _mm_cmpeq_epi8(_mm_or_si128(b, sm), s);
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(first, second)));
  }
};

struct Lanes32 {
  static constexpr std::size_t width = 32;
  using reg = __m256i;
  TP_WITH_AVX2 static void splat(reg& r, char c) { r = _mm256_set1_epi8(c); }
  TP_WITH_AVX2 static void load(reg& r, const char* p) { r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  TP_WITH_AVX2 static std::uint32_t pair_mask(const reg& v0, const reg& v1, const reg& f, const reg& s,
                                              const reg& a) {
    const reg second = _mm256_or_si256(_mm256_cmpeq_epi8(v1, s), a);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(v0, f), second)));
  }
  TP_WITH_AVX2 static std::uint32_t ends_mask(const reg& a, const reg& b, const reg& f, const reg& fm, const reg& s,
                                              const reg& sm) {
    const reg first = _mm256_cmpeq_epi8(_mm256_or_si256(a, fm), f);
    const reg second = _mm256_cmpeq_epi8(_mm256_or_si256(b, sm), s);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(first, second)));
  }
};

// The next window of starts from p on where a needle's first and last bytes
// (`m` apart less one, each ORed with its mask) both stand: its bits, p
// moved past it; 0 once no whole window of starts up to `last` is left.
// Windows without a candidate go by without a call, so the vectors stay in
// registers.
template <class L>
inline std::uint32_t next_candidates(const uchar* h, std::size_t& p, std::size_t last, std::size_t m, uchar f0,
                                     uchar m0, uchar fl, uchar ml) {
  typename L::reg vf0, vm0, vfl, vml, a, b;
  L::splat(vf0, static_cast<char>(f0));
  L::splat(vm0, static_cast<char>(m0));
  L::splat(vfl, static_cast<char>(fl));
  L::splat(vml, static_cast<char>(ml));
  std::uint32_t bits = 0;
  while (bits == 0 && p <= last && last - p >= L::width - 1) {
    L::load(a, reinterpret_cast<const char*>(h + p));
    L::load(b, reinterpret_cast<const char*>(h + p + m - 1));
    bits = L::ends_mask(a, b, vf0, vm0, vfl, vml);
    p += L::width;
  }
  return bits;
}

// Built for AVX2 whole, the lanes' operations inlined into it.
[[gnu::flatten]] TP_WITH_AVX2 std::uint32_t next_candidates_32(const uchar* h, std::size_t& p, std::size_t last,
                                                                std::size_t m, uchar f0, uchar m0, uchar fl,
                                                                uchar ml) {
  return next_candidates<Lanes32>(h, p, last, m, f0, m0, fl, ml);
}
#endif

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

// True when some single-byte character of s is an ASCII letter, i.e. when
// ignoring case can change what s matches.
bool has_foldable_letter(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); i += char_len(s, i)) {
    if (is_ascii_letter(byte_at(s, i))) return true;
  }
  return false;
}

template <bool Upper>
std::string change_case(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size();) {
    const uchar c = static_cast<uchar>(out[i]);
    if (c >= 0x80) {
      i += char_len(out, i);  // a trail byte is never a letter of its own
      continue;
    }
    if (Upper && c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 32);
    if (!Upper && c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 32);
    ++i;
  }
  return out;
}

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
    const std::size_t m = needle_.size();
    fail_.assign(m + 1, 0);
    for (std::size_t k = 1, b = 0; k < m; ++k) {
      while (b > 0 && needle_[k] != needle_[b]) b = fail_[b];
      if (needle_[k] == needle_[b]) ++b;
      fail_[k + 1] = b;
    }
    pos_ = from;
    state_ = 0;
  }

  std::size_t next_kmp(std::size_t from) {
    const std::size_t n = hay_.size(), m = needle_.size();
    if (from > pos_) {
      pos_ = from;
      state_ = 0;
    }
    // Drop partial matches that began before `from`.
    while (state_ > 0 && pos_ - state_ < from) state_ = fail_[state_];
    while (pos_ < n) {
      const char c = hay_[pos_++];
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

  std::string_view hay_, needle_;
  std::size_t budget_;
  bool kmp_ = false;
  std::vector<std::size_t> fail_;
  std::size_t pos_ = 0, state_ = 0;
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
  std::size_t check(std::size_t q) {
    if (m_ > 2) {
      if (budget_ < m_) {
        start_kmp(q);
        return kSwitch;
      }
      const auto* h = reinterpret_cast<const uchar*>(hay_.data()) + q;
      budget_ -= m_;
      const bool same = mask_ == nullptr
                            ? same_bytes(reinterpret_cast<const char*>(h), reinterpret_cast<const char*>(folded_), m_)
                            : same_folded(h, folded_, mask_, m_);
      if (!same) return npos;
    }
    return bounds_.at(q) ? q : npos;
  }

  std::size_t scan(std::size_t from) {
    const auto* h = reinterpret_cast<const uchar*>(hay_.data());
    const std::size_t last = hay_.size() - m_;  // the last possible start
    const uchar f0 = folded_[0], fl = folded_[m_ - 1];
    const uchar m0 = mask_ ? mask_[0] : 0, ml = mask_ ? mask_[m_ - 1] : 0;
    std::size_t p = from;
#if defined(__SSE2__)
    // Windows of starts, as wide as the processor allows, then sixteen for
    // what is left; each candidate checked in full.
    const auto windows = [&](std::size_t width, auto next) {
      for (;;) {
        const std::size_t start = p;
        std::uint32_t bits = next();
        budget_ += 2 * (p - start);
        if (bits == 0) return npos;
        for (; bits != 0; bits &= bits - 1) {
          const std::size_t r = check(p - width + static_cast<std::size_t>(std::countr_zero(bits)));
          if (r != npos) return r;
        }
      }
    };
    std::size_t r = npos;
    if (wide_scans()) {
      r = windows(32, [&] { return next_candidates_32(h, p, last, m_, f0, m0, fl, ml); });
      if (r != npos) return r;
    }
    r = windows(16, [&] { return next_candidates<Lanes16>(h, p, last, m_, f0, m0, fl, ml); });
    if (r != npos) return r;
#endif
    for (; p <= last; ++p) {
      budget_ += 2;
      if ((h[p] | m0) != f0 || (h[p + m_ - 1] | ml) != fl) continue;
      const std::size_t r = check(p);
      if (r != npos) return r;
    }
    return npos;
  }

  void start_kmp(std::size_t from) {
    kmp_ = true;
    // The needle as symbols: its bytes (letters folded), trail bytes marked.
    sym_.assign(m_, 0);
    for (std::size_t i = 0; i < m_; ++i) sym_[i] = folded_[i];
    for (std::size_t i = 0; i + 1 < m_; ++i) {
      if (is_lead(folded_[i]) && is_trail(folded_[i + 1])) sym_[++i] |= 0x100u;
    }
    fail_.assign(m_ + 1, 0);
    for (std::size_t k = 1, b = 0; k < m_; ++k) {
      while (b > 0 && sym_[k] != sym_[b]) b = fail_[b];
      if (sym_[k] == sym_[b]) ++b;
      fail_[k + 1] = b;
    }
    restart_kmp(from);
  }

  void restart_kmp(std::size_t from) {
    pos_ = from;
    state_ = 0;
    char_start_ = bounds_.at(from) ? from : from + 1;
  }

  std::size_t next_kmp(std::size_t from) {
    const std::size_t n = hay_.size();
    if (from > pos_) restart_kmp(from);
    // Drop partial matches that began before `from`.
    while (state_ > 0 && pos_ - state_ < from) state_ = fail_[state_];
    while (pos_ < n) {
      const std::size_t j = pos_++;
      unsigned s = byte_at(hay_, j);
      if (j == char_start_) {
        char_start_ = j + char_len(hay_, j);
        if (fold_ && s >= 'A' && s <= 'Z') s |= 0x20u;
      } else {
        s |= 0x100u;  // a trail byte
      }
      while (state_ > 0 && sym_[state_] != s) state_ = fail_[state_];
      if (sym_[state_] == s) ++state_;
      if (state_ == m_) {
        const std::size_t start = pos_ - m_;
        state_ = fail_[m_];
        if (start >= from) return start;
      }
    }
    return npos;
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
  std::vector<unsigned> sym_;  // 0x100 marks a trail byte
  std::vector<std::size_t> fail_;
  std::size_t pos_ = 0, state_ = 0, char_start_ = 0;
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
  Matcher matcher(text, sub, ignore_case);
  const std::size_t p = matcher.next(from);
  return p == npos ? -1 : clamp_to_int(p + 1);
}

int text_find_last(std::string_view text, std::string_view sub) {
  // Same answer as text_find for an empty sub, so "found?" agrees.
  if (sub.empty()) return text.empty() ? -1 : 1;
  Matcher matcher(text, sub, false);
  std::size_t last = npos;
  for (std::size_t p = matcher.next(0); p != npos; p = matcher.next(p + 1)) last = p;
  return last == npos ? -1 : clamp_to_int(last + 1);
}

struct TextScanner::State {
  State(std::string_view text, std::string_view needle, bool ignore_case) : matcher(text, needle, ignore_case) {}
  Matcher matcher;
};

TextScanner::TextScanner(std::string_view text, std::string_view needle, bool ignore_case)
    : text_(text), needle_(needle), ignore_case_(ignore_case) {}

TextScanner::~TextScanner() = default;

std::size_t TextScanner::next(std::size_t from) {
  if (needle_.empty()) return none;
  // The matchers only move forward; a search from further back starts over.
  if (state_ && done_ && from >= floor_) return none;  // nothing at or after floor_
  if (!state_ || from < floor_) state_ = std::make_unique<State>(text_, needle_, ignore_case_);
  const std::size_t p = state_->matcher.next(from);
  done_ = p == npos;
  floor_ = done_ ? from : p + 1;
  return p;
}

namespace {

// How common a byte is in a list page, markup and GBK text, from rare (0)
// to common (4): a needle is looked for by its rarest pair of bytes.
int commonness(uchar c) {
  if (c >= 0x80) return 4;  // double-byte text
  if ((c >= 'a' && c <= 'z') || c == ' ' || c == '"' || c == '<' || c == '>') return 3;
  if (c == '=' || c == '/' || c == '.' || c == '\n' || c == '\r' || c == '\t') return 2;
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return 1;
  return 0;  // other punctuation and control bytes
}

}  // namespace

namespace {

// The rest of a search whose comparing has cost too much: the matcher that
// never reads a byte twice, from q on.
[[gnu::noinline]] std::size_t find_linear(std::string_view text, std::string_view needle, std::size_t q) {
  return CharMatcher(text, needle).next(q);
}


}  // namespace

FirstOccurrences::FirstOccurrences(const std::vector<std::string>& needles) : needles_(needles) {
  if (needles_.size() > max_needles) throw std::invalid_argument("too many needles");
  for (std::size_t k = 0; k < needles_.size(); ++k) {
    const std::string& w = needles_[k];
    size_[k] = w.size();
    if (w.empty()) continue;  // found nowhere
    Pair pair{w[0], 0, w.size() == 1};
    if (!pair.any_second) {
      // The first of the rarest pairs: two markup bytes side by side ("=\"")
      // are common, a letter beside one ("e=") much less.
      int best = INT_MAX;
      for (std::size_t i = 0; i + 1 < w.size(); ++i) {
        const int score = commonness(static_cast<uchar>(w[i])) + commonness(static_cast<uchar>(w[i + 1]));
        if (score >= best) continue;
        best = score;
        anchor_[k] = static_cast<std::uint8_t>(std::min<std::size_t>(i, UINT8_MAX));
      }
      pair = {w[anchor_[k]], w[anchor_[k] + 1u], false};
    }
    const auto same = [&](const Pair& p) {
      return p.first == pair.first && p.second == pair.second && p.any_second == pair.any_second;
    };
    const auto j = static_cast<std::size_t>(std::find_if(pairs_.begin(), pairs_.end(), same) - pairs_.begin());
    if (j == pairs_.size()) pairs_.push_back(pair);
    needles_of_[j] |= static_cast<std::uint8_t>(1u << k);
  }
}

namespace {

// Where the pairs of a FirstOccurrences stand. A pair is two bytes, or one
// byte and any (`any` all ones); places run from 0 to `end`, and the byte
// after each is read, so `end` is at most the text's length less one.
struct PairBytes {
  char first[FirstOccurrences::max_needles];
  char second[FirstOccurrences::max_needles];
  char any[FirstOccurrences::max_needles];
};

#if defined(__SSE2__)
// Calls `window(i, keep)` for windows that cover places from..end-1 once
// each: the last overlaps the one before it, and `keep` drops the places
// seen already. Stops when it answers true. Needs end - from >= width.
template <class L, class Window>
inline void for_each_window(std::size_t from, std::size_t end, Window window) {
  constexpr std::uint32_t all = L::width == 32 ? 0xFFFFFFFFu : 0xFFFFu;
  std::size_t i = from;
  for (; end - i >= L::width; i += L::width) {
    if (window(i, all)) return;
  }
  if (i == end) return;
  window(end - L::width, (all << (L::width - (end - i))) & all);
}

// The first place of each of `count` pairs in 0..end-1, or `end`: all
// pairs compared in every window, without a branch on what they find.
template <class L, std::size_t count>
inline void first_places(const char* h, std::size_t end, const PairBytes& pb, std::size_t* first) {
  typename L::reg f[count], s[count], a[count];
  for (std::size_t j = 0; j < count; ++j) {
    L::splat(f[j], pb.first[j]);
    L::splat(s[j], pb.second[j]);
    L::splat(a[j], pb.any[j]);
    first[j] = end;
  }
  for_each_window<L>(0, end, [&](std::size_t i, std::uint32_t keep) {
    typename L::reg v0, v1;
    L::load(v0, h + i);
    L::load(v1, h + i + 1);
    bool all_found = true;
    for (std::size_t j = 0; j < count; ++j) {
      const std::uint32_t bits = L::pair_mask(v0, v1, f[j], s[j], a[j]) & keep;
      const std::size_t place = i + static_cast<std::size_t>(std::countr_zero(bits));
      first[j] = bits != 0 && first[j] == end ? place : first[j];
      all_found &= first[j] != end;
    }
    return all_found;
  });
}

// The next place of pair j at or after `from`, or `end`.
template <class L>
inline std::size_t next_place(const char* h, std::size_t from, std::size_t end, const PairBytes& pb,
                              std::size_t j) {
  typename L::reg f, s, a;
  L::splat(f, pb.first[j]);
  L::splat(s, pb.second[j]);
  L::splat(a, pb.any[j]);
  std::size_t found = end;
  for_each_window<L>(from, end, [&](std::size_t i, std::uint32_t keep) {
    typename L::reg v0, v1;
    L::load(v0, h + i);
    L::load(v1, h + i + 1);
    const std::uint32_t bits = L::pair_mask(v0, v1, f, s, a) & keep;
    if (bits != 0) found = i + static_cast<std::size_t>(std::countr_zero(bits));
    return bits != 0;
  });
  return found;
}

template <class L>
inline void first_places_of(const char* h, std::size_t end, const PairBytes& pb, std::size_t count,
                            std::size_t* first) {
  switch (count) {
    case 1: return first_places<L, 1>(h, end, pb, first);
    case 2: return first_places<L, 2>(h, end, pb, first);
    case 3: return first_places<L, 3>(h, end, pb, first);
    case 4: return first_places<L, 4>(h, end, pb, first);
    case 5: return first_places<L, 5>(h, end, pb, first);
    case 6: return first_places<L, 6>(h, end, pb, first);
    case 7: return first_places<L, 7>(h, end, pb, first);
    default: return first_places<L, 8>(h, end, pb, first);
  }
}

// Built for AVX2 whole, the lanes' operations inlined into them.
[[gnu::flatten]] TP_WITH_AVX2 void first_places_32(const char* h, std::size_t end, const PairBytes& pb,
                                                    std::size_t count, std::size_t* first) {
  first_places_of<Lanes32>(h, end, pb, count, first);
}
[[gnu::flatten]] TP_WITH_AVX2 std::size_t next_place_32(const char* h, std::size_t from, std::size_t end,
                                                         const PairBytes& pb, std::size_t j) {
  return next_place<Lanes32>(h, from, end, pb, j);
}
#endif

inline bool pair_at(const char* h, std::size_t i, const PairBytes& pb, std::size_t j) {
  return h[i] == pb.first[j] && (pb.any[j] != 0 || h[i + 1] == pb.second[j]);
}

void first_places_any(const char* h, std::size_t end, const PairBytes& pb, std::size_t count, std::size_t* first) {
#if defined(__SSE2__)
  if (wide_scans() && end >= 32) return first_places_32(h, end, pb, count, first);
  if (end >= 16) return first_places_of<Lanes16>(h, end, pb, count, first);
#endif
  for (std::size_t j = 0; j < count; ++j) {
    first[j] = end;
    for (std::size_t i = 0; i < end; ++i) {
      if (pair_at(h, i, pb, j)) {
        first[j] = i;
        break;
      }
    }
  }
}

std::size_t next_place_any(const char* h, std::size_t from, std::size_t end, const PairBytes& pb, std::size_t j) {
#if defined(__SSE2__)
  if (wide_scans() && end - from >= 32) return next_place_32(h, from, end, pb, j);
  if (end - from >= 16) return next_place<Lanes16>(h, from, end, pb, j);
#endif
  for (std::size_t i = from; i < end; ++i) {
    if (pair_at(h, i, pb, j)) return i;
  }
  return end;
}

}  // namespace

void FirstOccurrences::find(std::string_view text, std::size_t (&at)[max_needles]) const {
  std::fill(std::begin(at), std::end(at), none);
  const std::size_t n = text.size();
  const char* h = text.data();
  unsigned pending = 0;  // bit k: needle k not yet decided
  for (std::size_t k = 0; k < needles_.size(); ++k) {
    if (size_[k] != 0 && size_[k] <= n) pending |= 1u << k;
  }
  if (pending == 0) return;
  PairBytes pb;
  const std::size_t count = pairs_.size();
  for (std::size_t j = 0; j < count; ++j) {
    pb.first[j] = pairs_[j].first;
    pb.second[j] = pairs_[j].second;
    pb.any[j] = pairs_[j].any_second ? static_cast<char>(-1) : 0;
  }
  // Pairs are looked for at 0..n-2, where their second byte is in the text;
  // a needle of one byte may also stand at n-1, looked at last.
  const std::size_t end = n - 1;
  std::size_t first[max_needles];
  first_places_any(h, end, pb, count, first);
  // Once the compares for one needle have cost more than twice the text
  // passed over and a little more (a pair that stands everywhere), that
  // needle is left to the matcher that never reads a byte twice.
  std::size_t spent[max_needles] = {};
  // Compares the pending needles of pair j where they would stand if it
  // stands at i; true while one of them is still pending.
  const auto try_place = [&](std::size_t j, std::size_t i, Boundaries& bounds) {
    for (unsigned ks = needles_of_[j] & pending; ks != 0; ks &= ks - 1) {
      const auto k = static_cast<std::size_t>(std::countr_zero(ks));
      const std::size_t m = size_[k];
      if (i < anchor_[k]) continue;
      const std::size_t q = i - anchor_[k];
      if (q > n - m) {
        pending &= ~(1u << k);  // later places stand even further on
        continue;
      }
      spent[k] += m + 16;
      if (spent[k] > 2 * q + 256) {
        at[k] = find_linear(text, needles_[k], q);
      } else if (!same_bytes(h + q, needles_[k].data(), m) ||
                 (is_trail(static_cast<uchar>(h[q])) && !bounds.at(q))) {
        continue;
      } else {
        at[k] = q;
      }
      pending &= ~(1u << k);
    }
    return (needles_of_[j] & pending) != 0;
  };
  // Each pair's places in turn, from its first, until its needles are decided.
  for (std::size_t j = 0; j < count; ++j) {
    Boundaries bounds(text);
    for (std::size_t i = first[j]; i < end && try_place(j, i, bounds); i = next_place_any(h, i + 1, end, pb, j)) {
    }
    if (pb.any[j] != 0 && h[end] == pb.first[j]) try_place(j, end, bounds);
  }
}

void allow_wide_scans(bool allowed) {
#if defined(__SSE2__)
  wide_allowed = allowed;
#else
  (void)allowed;
#endif
}

std::string text_lower(std::string_view text) { return change_case<false>(text); }

std::string text_upper(std::string_view text) { return change_case<true>(text); }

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
  std::string out(text);
  out.resize(text_remove_spaces_in_place(out.data(), out.size()));
  return out;
}

std::size_t text_remove_spaces_in_place(char* text, std::size_t n) {
  const std::string_view in(text, n);
  std::size_t kept = 0;  // kept <= i: what is read has not been written over
  for (std::size_t i = 0; i < n;) {
    const std::size_t sp = space_len(in, i);
    if (sp != 0) {
      i += sp;
      continue;
    }
    const std::size_t len = char_len(in, i);
    const char lead = text[i], trail = len == 2 ? text[i + 1] : '\0';
    text[kept++] = lead;
    if (len == 2) text[kept++] = trail;
    i += len;
  }
  return kept;
}

std::string text_replace(std::string_view text, std::string_view old_sub, std::string_view new_sub,
                         bool case_sensitive) {
  if (old_sub.empty() || text.size() < old_sub.size()) return std::string(text);
  Matcher matcher(text, old_sub, !case_sensitive);
  std::size_t p = matcher.next(0);
  if (p == npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (; p != npos; p = matcher.next(pos)) {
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
  Matcher matcher(text, separator, false);
  std::size_t pos = 0;
  for (std::size_t p = matcher.next(0); p != npos; p = matcher.next(pos)) {
    pieces.emplace_back(text.substr(pos, p - pos));
    pos = p + separator.size();
  }
  if (pos < text.size()) pieces.emplace_back(text.substr(pos));
  return pieces;
}

std::string blank_text(int n) { return n < 1 ? std::string() : std::string(static_cast<std::size_t>(n), ' '); }

std::string repeat_text(std::string_view text, int n) {
  std::string out;
  if (n <= 0 || text.empty()) return out;
  out.reserve(text.size() * static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) out.append(text);
  return out;
}

std::string char_of_code(int code) {
  // Only the low byte counts; a NUL byte would end the text, so it is empty.
  const auto b = static_cast<char>(code & 0xFF);
  return b == 0 ? std::string() : std::string(1, b);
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

std::string url_encode(std::string_view text, bool keep_unreserved, bool as_utf8) {
  if (text.empty()) return {};
  std::string utf8;
  if (as_utf8) {
    utf8 = gbk_to_utf8(text);
    text = utf8;
  }
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<uchar>(ch);
    const bool keep = keep_unreserved && (c == '-' || c == '.' || (c >= '0' && c <= '9') ||
                                          (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace tp::web
