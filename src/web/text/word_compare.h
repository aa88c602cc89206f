// No positions, only lengths: whether a few bytes are the same, a word at a
// time. Internal to the search sources of src/web/text.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "web/text/gbk_chars.h"

namespace tp::web::detail {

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

}  // namespace tp::web::detail
