#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tp::platform {

enum class PictureFormat { none, png, jpeg, gif, bmp };

// Told by the leading bytes only.
PictureFormat picture_format(std::string_view bytes);

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width*height*4 bytes, rows top to bottom, straight (non-premultiplied) alpha
  bool empty() const { return width <= 0 || height <= 0; }
};

inline constexpr std::size_t max_picture_pixels = 40'000'000;

// The first frame of the picture in `bytes`; an empty Picture when the bytes
// hold nothing it can decode. The bytes come from the network: any content is
// safe, and a picture of more than `max_pixels` pixels is refused before its
// pixels are allocated.
Picture decode_picture(std::string_view bytes, std::size_t max_pixels = max_picture_pixels);

}  // namespace tp::platform
