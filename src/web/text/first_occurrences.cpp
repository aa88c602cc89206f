#include "web/text/first_occurrences.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <iterator>
#include <stdexcept>

#include "web/text/gbk_chars.h"
#include "web/text/matcher.h"
#include "web/text/simd_lanes.h"
#include "web/text/word_compare.h"

namespace tp::web {

using namespace detail;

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

void FirstOccurrences::find(std::string_view text, std::span<std::size_t, max_needles> at) const {
  std::fill(at.begin(), at.end(), none);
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

}  // namespace tp::web
