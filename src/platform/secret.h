// Text that may hold a secret (the login's password) is overwritten before its
// memory goes back, so a freed block keeps no copy of it.
#pragma once

#include <string.h>  // explicit_bzero

#include <cstddef>
#include <string>

namespace tp::platform {

// Bytes held by some other kind of buffer.
inline void wipe(char* data, std::size_t size) {
  if (size != 0) explicit_bzero(data, size);
}

inline void wipe(std::string& text) {
  // The whole buffer: a text that shrank may still hold bytes past its end.
  wipe(text.data(), text.capacity());
  text.clear();
}

// Owns one such text and wipes it when it goes.
class Secret {
 public:
  explicit Secret(std::string text) : text_(std::move(text)) {}
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() { wipe(text_); }
  const std::string& get() const { return text_; }

 private:
  std::string text_;
};

}  // namespace tp::platform
