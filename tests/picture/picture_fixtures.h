#pragma once

// Small pictures written by the real encoders (or byte by byte for BMP), so
// the decoder is tested on what other programs produce without checked-in files.

#include <array>
#include <cstdint>
#include <cstdio>  // jpeglib.h uses FILE and size_t without including them
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace tp::picture_fixtures {

using Rgb = std::array<std::uint8_t, 3>;

struct PngShape {
  PngShape(int width_, int height_, int colour_type_, int bit_depth_ = 8)
      : width(width_), height(height_), colour_type(colour_type_), bit_depth(bit_depth_) {}
  int width = 0;
  int height = 0;
  int colour_type = 0;  // PNG_COLOR_TYPE_*
  int bit_depth = 8;
  bool interlaced = false;
  std::vector<std::uint8_t> samples;  // rows top to bottom, packed as PNG stores them
  std::vector<Rgb> palette;
  std::vector<std::uint8_t> palette_alpha;  // tRNS entries for a palette
};
std::string encode_png(const PngShape& shape);
// One chunk with its length and CRC, for hand-made PNG files.
std::string png_chunk(std::string_view type, std::string_view data);
std::string png_ihdr(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type);
extern const std::string png_signature;

struct JpegShape {
  JpegShape(int width_, int height_, int components_, J_COLOR_SPACE input_space_,
           J_COLOR_SPACE file_space_ = JCS_UNKNOWN)
      : width(width_), height(height_), components(components_), input_space(input_space_),
        file_space(file_space_) {}
  int width = 0;
  int height = 0;
  int components = 3;
  J_COLOR_SPACE input_space = JCS_RGB;  // what `samples` hold
  J_COLOR_SPACE file_space = JCS_UNKNOWN;  // JCS_UNKNOWN: libjpeg's default for the input
  bool adobe_marker = true;  // only for CMYK / YCCK files
  bool progressive = false;
  std::vector<jpeg_scan_info> scans;  // a scan script of our own when not empty
  int quality = 95;
  std::vector<std::uint8_t> samples;  // rows top to bottom, `components` bytes a pixel
};
std::string encode_jpeg(const JpegShape& shape);
// Rewrites the size in the frame header (SOF0/SOF2) of a JPEG stream.
std::string with_jpeg_size(std::string jpeg, std::uint16_t width, std::uint16_t height);

struct GifFrame {
  GifFrame(int left_, int top_, int width_, int height_, bool interlaced_ = false)
      : left(left_), top(top_), width(width_), height(height_), interlaced(interlaced_) {}
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool interlaced = false;
  int transparent = -1;      // written as a Graphic Control Extension when >= 0
  std::vector<Rgb> colours;  // local colour map; a power of two entries, or none
  std::vector<std::uint8_t> indices;  // rows top to bottom
};
struct GifShape {
  GifShape(int screen_width_, int screen_height_, std::vector<Rgb> colours_,
          std::vector<GifFrame> frames_)
      : screen_width(screen_width_), screen_height(screen_height_), colours(std::move(colours_)),
        frames(std::move(frames_)) {}
  int screen_width = 0;
  int screen_height = 0;
  std::vector<Rgb> colours;  // global colour map; a power of two entries, or none
  std::vector<GifFrame> frames;
};
std::string encode_gif(const GifShape& shape);

struct BmpShape {
  BmpShape(std::uint32_t header_size_, std::int32_t width_, std::int32_t height_,
          std::uint16_t bits_, std::uint32_t compression_ = 0)
      : header_size(header_size_), width(width_), height(height_), bits(bits_),
        compression(compression_) {}
  std::uint32_t header_size = 40;  // 12, 40, 108 or 124
  std::int32_t width = 0;
  std::int32_t height = 0;  // negative: rows stored top to bottom
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> masks;  // after a 40-byte header, inside later ones
  std::vector<Rgb> palette;
  std::uint32_t colours_used = 0;
  std::vector<std::vector<std::uint8_t>> rows;  // in file order, without padding
  bool pad_last_row = true;
  std::int64_t data_offset = -1;  // -1: right after the palette
};
std::string build_bmp(const BmpShape& shape);

}  // namespace tp::picture_fixtures
