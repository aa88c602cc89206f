#include "web/text/simd_lanes.h"

#include "web/text/text_search.h"

namespace tp::web {

namespace detail {
#if defined(__SSE2__)
const bool has_avx2 = [] {
  __builtin_cpu_init();  // may run before the library's own initializer
  return __builtin_cpu_supports("avx2") != 0;
}();
std::atomic<bool> wide_allowed{true};
#endif
}  // namespace detail

void allow_wide_scans(bool allowed) {
#if defined(__SSE2__)
  detail::wide_allowed = allowed;
#else
  (void)allowed;
#endif
}

}  // namespace tp::web
