#include "platform/picture/picture_formats.h"

#include <png.h>

namespace tp::platform::picture_detail {

namespace {

// png_image_finish_read releases the image itself, but begin_read and the
// refusals in between do not; png_image_free is safe to call twice.
struct ImageGuard {
  png_image* image;
  ~ImageGuard() { png_image_free(image); }
};

}  // namespace

Picture decode_png(std::string_view bytes, std::size_t max_pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ImageGuard guard{&image};
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    return {};
  }
  if (!pixels_allowed(image.width, image.height, max_pixels)) {
    return {};
  }
  image.format = PNG_FORMAT_RGBA;
  Picture picture;
  // Sized in size_t: PNG_IMAGE_SIZE works in 32 bits.
  picture.rgba.resize(std::size_t{image.width} * image.height * 4);
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    return {};
  }
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  return picture;
}

}  // namespace tp::platform::picture_detail
