// A picture as the detail panel carries it: the bytes the site sent until
// the window's backend decodes them (QImageReader in the Qt one, on the
// thread that prepares the picture), then RGBA pixels. No Qt here, so the
// site layer and the tests use it as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tp::platform {

enum class PictureFormat { none, png, jpeg, gif, bmp };

// Told by the leading bytes only.
PictureFormat picture_format(std::string_view bytes);

struct Picture {
  Picture() = default;
  Picture(int width_, int height_, std::vector<std::uint8_t> rgba_)
      : width(width_), height(height_), rgba(std::move(rgba_)) {}

  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width*height*4 bytes, rows top to bottom, straight (non-premultiplied) alpha
  std::string encoded;             // the bytes as sent, while not decoded
  bool decoded() const { return width > 0 && height > 0; }
  bool empty() const { return !decoded() && encoded.empty(); }
};

// A decoder refuses a picture of more pixels than this before it allocates them.
inline constexpr std::size_t max_picture_pixels = 40'000'000;

// The picture in `bytes`, still encoded: decoding is the window backend's
// work (Controls::prepare_picture). Bytes that start like none of PNG, JPEG,
// GIF and BMP give an empty picture at once.
Picture received_picture(std::string_view bytes);

}  // namespace tp::platform
