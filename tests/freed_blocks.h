// Counts the heap blocks freed while watching that still hold a given text:
// every free() of the program, operator delete and the toolkit's own
// buffers among them. Include it in ONE source file of a test program: in a
// plain build it defines free() for the whole program; under AddressSanitizer
// or ThreadSanitizer, whose allocator owns free(), it uses their free hook.
#pragma once

#include <malloc.h>
#include <string.h>

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TP_FREED_BLOCKS_BY_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TP_FREED_BLOCKS_BY_HOOK 1
#endif
#endif

namespace tp::testing::freed_blocks {

inline std::atomic<const char*> needle{nullptr};
inline std::atomic<std::size_t> needle_size{0};
inline std::atomic<int> holding{0};

inline void look(const void* block) {
  const char* text = needle.load(std::memory_order_acquire);
  if (block == nullptr || text == nullptr) return;
  // The block is still the program's: the size is the allocator's, not guessed.
  const std::size_t size = malloc_usable_size(const_cast<void*>(block));
  if (memmem(block, size, text, needle_size.load(std::memory_order_relaxed)) != nullptr) {
    holding.fetch_add(1, std::memory_order_relaxed);
  }
}

#ifdef TP_FREED_BLOCKS_BY_HOOK
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                        void (*free_hook)(const volatile void*));
inline void on_malloc(const volatile void*, std::size_t) {}
inline void on_free(const volatile void* block) { look(const_cast<const void*>(block)); }
// The runtime takes both hooks or neither.
inline void install() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
  (void)installed;
}
#else
inline void install() {}
#endif

// Starts counting the freed blocks that hold `text` (kept by the caller).
inline void watch(const char* text, std::size_t size) {
  install();
  holding = 0;
  needle_size = size;
  needle.store(text, std::memory_order_release);
}

// Stops; gives how many freed blocks held the text.
inline int stop() {
  needle.store(nullptr, std::memory_order_release);
  return holding.load();
}

}  // namespace tp::testing::freed_blocks

#ifndef TP_FREED_BLOCKS_BY_HOOK
extern "C" void __libc_free(void*);
extern "C" void free(void* block) noexcept {
  tp::testing::freed_blocks::look(block);
  __libc_free(block);
}
#endif
