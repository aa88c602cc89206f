#pragma once

namespace tp::platform {

// Every list page passes through buffers of some hundred kilobytes that are
// freed at once; glibc would hand that memory back to the kernel after each
// page and fault it in again for the next. Keep it in the process instead.
// Call once at program start.
void keep_freed_memory();

}  // namespace tp::platform
