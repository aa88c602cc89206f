#include "web/text/matcher.h"

#include <bit>
#include <cstdint>

#include "web/text/simd_lanes.h"
#include "web/text/word_compare.h"

namespace tp::web::detail {
namespace {

#if defined(__SSE2__)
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

}  // namespace

std::size_t FoldMatcher::check(std::size_t q) {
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

std::size_t FoldMatcher::scan(std::size_t from) {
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

}  // namespace tp::web::detail
