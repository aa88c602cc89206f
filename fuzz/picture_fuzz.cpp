#include "platform/picture/picture_decode.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// A smaller cap than the program's keeps each input quick; the checks that
// guard it are the same.
constexpr std::size_t fuzz_max_pixels = std::size_t{1} << 22;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const tp::platform::Picture picture = tp::platform::decode_picture(bytes, fuzz_max_pixels);
  const std::size_t expected =
      picture.empty() ? 0 : std::size_t(picture.width) * std::size_t(picture.height) * 4;
  // A picture whose buffer disagrees with its size would send its reader out of bounds.
  if (picture.rgba.size() != expected ||
      (!picture.empty() && std::size_t(picture.width) * std::size_t(picture.height) > fuzz_max_pixels)) {
    __builtin_trap();
  }
  return 0;
}
