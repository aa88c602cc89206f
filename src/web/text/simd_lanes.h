// No positions of their own: bit b of a lane mask is the place b after the
// window's start. The SSE2 and AVX2 lanes of the search sources and the check
// that picks between them; internal to src/web/text.
#pragma once

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <atomic>
#include <cstddef>
#include <cstdint>

// The wider scans where the processor has AVX2; built for any x86-64.
#if defined(__SSE2__) && defined(__GNUC__) && !defined(__AVX2__)
#define TP_WITH_AVX2 __attribute__((target("avx2")))
#else
#define TP_WITH_AVX2
#endif

namespace tp::web::detail {

#if defined(__SSE2__)
// Whether the processor has AVX2, and whether the searches may use it
// (allow_wide_scans); set in simd_lanes.cpp.
extern const bool has_avx2;
extern std::atomic<bool> wide_allowed;
inline bool wide_scans() { return has_avx2 && wide_allowed.load(std::memory_order_relaxed); }

// Sixteen places at a time, or with AVX2 thirty-two: bit b of a mask is
// the place b after the window's start. Vectors go by reference: the
// templates of the search sources are built without AVX2 and passing one by
// value would change how it is passed; their functions built for AVX2 take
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
#endif

}  // namespace tp::web::detail
