/*
 * Tunes malloc process-wide, keeping up to 256 MiB of free heap top.
 */
#include "platform/memory_tuning.h"

#include <malloc.h>

namespace tp::platform {

void keep_freed_memory() {
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
}

}  // namespace tp::platform
