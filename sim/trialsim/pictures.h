// Item pictures in the four formats the program's picture box reads,
// drawn and encoded once at start-up from the seed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "trialsim/catalog.h"

namespace trialsim {

struct Rgb {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // rows top to bottom, 3 bytes a pixel
};

Rgb draw_picture(std::uint64_t seed, int variant, int width, int height);

std::string encode_png(const Rgb& image);
std::string encode_jpeg(const Rgb& image, int quality);
std::string encode_gif(const Rgb& image);
std::string encode_bmp(const Rgb& image);

// Rewrites the width and height that a PNG, JPEG, GIF or BMP declares in its
// header (the pixel data stays as it is; a PNG's checksum is kept right).
// False when `bytes` is none of these.
bool declare_picture_size(std::string& bytes, std::uint32_t width, std::uint32_t height);

std::string_view picture_extension(PictureFormat format);
std::string_view picture_content_type(PictureFormat format);

class Pictures {
 public:
  explicit Pictures(std::uint64_t seed);
  const std::string& bytes(PictureFormat format, int variant) const;

 private:
  std::array<std::array<std::string, kPictureVariants>, 4> encoded_;
};

}  // namespace trialsim
