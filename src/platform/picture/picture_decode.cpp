#include "platform/picture/picture_decode.h"

#include "platform/picture/picture_formats.h"

#include <climits>
#include <cstdint>
#include <new>

namespace tp::platform {

namespace picture_detail {

bool pixels_allowed(std::uint64_t width, std::uint64_t height, std::size_t max_pixels) {
  if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX) {
    return false;
  }
  // Both are below 2^31, so the product cannot wrap.
  const std::uint64_t pixels = width * height;
  return pixels <= max_pixels && pixels <= PTRDIFF_MAX / 4;
}

}  // namespace picture_detail

PictureFormat picture_format(std::string_view bytes) {
  if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) {
    return PictureFormat::png;
  }
  if (bytes.starts_with("\xff\xd8\xff")) {
    return PictureFormat::jpeg;
  }
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) {
    return PictureFormat::gif;
  }
  if (bytes.starts_with("BM")) {
    return PictureFormat::bmp;
  }
  return PictureFormat::none;
}

Picture decode_picture(std::string_view bytes, std::size_t max_pixels) {
  using namespace picture_detail;
  // A failed allocation of a picture within the cap is one more picture we
  // cannot show, not a reason to end the program.
  try {
    switch (picture_format(bytes)) {
      case PictureFormat::png:
        return decode_png(bytes, max_pixels);
      case PictureFormat::jpeg:
        return decode_jpeg(bytes, max_pixels);
      case PictureFormat::gif:
        return decode_gif(bytes, max_pixels);
      case PictureFormat::bmp:
        return decode_bmp(bytes, max_pixels);
      case PictureFormat::none:
        break;
    }
  } catch (const std::bad_alloc&) {
  }
  return {};
}

}  // namespace tp::platform
