#include "toolkit/picture_box.h"

#include "picture_fixtures.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QSize>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

namespace {

using namespace tp::picture_fixtures;
using tp::platform::qt::read_picture;
using tp::platform::Picture;
using tp::platform::picture_format;
using tp::platform::PictureFormat;
using Rgba = std::array<std::uint8_t, 4>;

struct Pixel {
  int x = 0;
  int y = 0;
  Rgba rgba{};
};

struct GoodCase {
  GoodCase(std::string name_, std::string bytes_, int width_, int height_,
           std::vector<Pixel> pixels_, int tolerance_ = 0, std::size_t needed_ = 0)
      : name(std::move(name_)), bytes(std::move(bytes_)), width(width_), height(height_),
        pixels(std::move(pixels_)), tolerance(tolerance_), needed(needed_) {}
  std::string name;
  std::string bytes;
  int width = 0;
  int height = 0;
  std::vector<Pixel> pixels;
  int tolerance = 0;       // JPEG is lossy
  std::size_t needed = 0;  // leading bytes the picture cannot do without; 0: all
  bool clear_colour_free = false;  // a pixel of alpha 0 may have any colour
};

struct BadCase {
  std::string name;
  std::string bytes;
};

// Broken in a way the toolkit's reader forgives: shown as it reads them, or
// not at all, but never a crash, a hang or pixels beyond the picture.
using OddCase = BadCase;

std::vector<std::uint8_t> flatten(const std::vector<Rgb>& pixels) {
  std::vector<std::uint8_t> out;
  for (const Rgb& p : pixels) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

Rgba opaque(const Rgb& c) { return {c[0], c[1], c[2], 255}; }

// Deterministic bytes that hold no JPEG marker (no 0xff) and no GIF record.
std::string garbage(std::size_t length) {
  std::string out;
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < length; ++i) {
    state = state * 1103515245 + 12345;
    out.push_back(static_cast<char>((state >> 16) % 0x7f));
  }
  return out;
}

std::string zlib_compress(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  out.resize(size);
  return out;
}

// ---- PNG ----

// The toolkit's reader wants the IEND chunk's length and type, not its CRC.
GoodCase png_case(std::string name, const PngShape& shape, std::vector<Pixel> pixels) {
  std::string bytes = encode_png(shape);
  const std::size_t needed = bytes.size() - 4;
  return GoodCase(std::move(name), std::move(bytes), shape.width, shape.height, std::move(pixels), 0,
                  needed);
}

const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};
const Rgb black{0, 0, 0};

std::vector<GoodCase> png_cases() {
  std::vector<GoodCase> cases;
  {
    // Straight alpha: colour under partial and zero alpha is kept as stored.
    PngShape shape{3, 2, PNG_COLOR_TYPE_RGBA};
    shape.samples = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,
                    10, 20, 30, 40, 200, 100, 50, 64, 255, 255, 255, 255};
    cases.push_back(png_case("png_rgba", shape,
                     {{0, 0, {255, 0, 0, 255}}, {1, 0, {0, 255, 0, 128}}, {2, 0, {0, 0, 255, 0}},
                      {0, 1, {10, 20, 30, 40}}, {1, 1, {200, 100, 50, 64}},
                      {2, 1, {255, 255, 255, 255}}}));
  }
  {
    // Two bits an index, four pixels in one byte; the third colour is half transparent.
    PngShape shape{4, 1, PNG_COLOR_TYPE_PALETTE, 2};
    shape.palette = {red, green, blue};
    shape.palette_alpha = {255, 255, 100};
    shape.samples = {0b00'01'10'01};
    cases.push_back(png_case("png_palette_with_alpha", shape,
                             {{0, 0, opaque(red)}, {1, 0, opaque(green)}, {2, 0, {0, 0, 255, 100}},
                              {3, 0, opaque(green)}}));
  }
  {
    PngShape shape{2, 1, PNG_COLOR_TYPE_GRAY, 16};
    shape.samples = {0x00, 0x00, 0xff, 0xff};
    cases.push_back(
        png_case("png_gray_16bit", shape, {{0, 0, opaque(black)}, {1, 0, opaque(white)}}));
  }
  {
    PngShape shape{1, 1, PNG_COLOR_TYPE_GRAY_ALPHA};
    shape.samples = {100, 50};
    cases.push_back(png_case("png_gray_alpha", shape, {{0, 0, {100, 100, 100, 50}}}));
  }
  {
    // Adam7 spreads the pixels of a 9x9 picture over all seven passes.
    PngShape shape{9, 9, PNG_COLOR_TYPE_RGB};
    shape.interlaced = true;
    std::vector<Pixel> pixels;
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 9; ++x) {
        const Rgb c{std::uint8_t(x * 25), std::uint8_t(y * 25), std::uint8_t(x + 9 * y)};
        shape.samples.insert(shape.samples.end(), c.begin(), c.end());
        pixels.push_back({x, y, opaque(c)});
      }
    }
    cases.push_back(png_case("png_interlaced", shape, pixels));
  }
  return cases;
}

std::string small_png() {
  PngShape shape{2, 2, PNG_COLOR_TYPE_RGB};
  shape.samples = flatten({red, green, blue, white});
  return encode_png(shape);
}

std::string hand_made_png(std::uint32_t width, std::uint32_t height) {
  // One filter byte and a pixel per row would do for 1x1; the decoder must
  // refuse these before it asks for more.
  return png_signature + png_ihdr(width, height, 8, PNG_COLOR_TYPE_RGBA) +
         png_chunk("IDAT", zlib_compress(std::string(5, '\0'))) + png_chunk("IEND", "");
}

std::vector<BadCase> png_bad_cases() {
  const std::string good = small_png();
  // Signature (8), IHDR length and type (8), then IHDR data.
  std::string bad_header_crc = good;
  bad_header_crc[16 + 3] ^= 0x01;  // width 2 -> 3, CRC left as it was
  const std::size_t idat = good.find("IDAT");
  std::string bad_data_crc = good;
  bad_data_crc[idat + 6] ^= 0x40;
  std::string broken_zlib = png_signature + png_ihdr(2, 2, 8, PNG_COLOR_TYPE_RGB) +
                            png_chunk("IDAT", garbage(40)) + png_chunk("IEND", "");
  return {
      {"png_zero_width", hand_made_png(0, 1)},
      {"png_zero_height", hand_made_png(1, 0)},
      {"png_header_crc_wrong", bad_header_crc},
      {"png_data_crc_wrong", bad_data_crc},
      {"png_data_not_zlib", broken_zlib},
      {"png_no_data_chunk", png_signature + png_ihdr(1, 1, 8, 6) + png_chunk("IEND", "")},
      {"png_bomb", hand_made_png(100'000, 100'000)},
      {"png_bomb_within_libpng_limits", hand_made_png(999'999, 999'999)},
  };
}

// ---- JPEG ----

// 16x16 in four 8x8 blocks, so each block centre is far from any edge.
std::vector<std::uint8_t> quadrants() {
  std::vector<Rgb> pixels;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      pixels.push_back(y < 8 ? (x < 8 ? red : green) : (x < 8 ? blue : white));
    }
  }
  return flatten(pixels);
}

const std::vector<Pixel> quadrant_centres = {
    {4, 4, opaque(red)}, {12, 3, opaque(green)}, {3, 12, opaque(blue)}, {12, 12, opaque(white)}};

// 16x8 CMYK, left half red and right half blue, stored as given (Adobe
// files store ink inverted).
std::vector<std::uint8_t> cmyk_halves(bool inverted) {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      std::array<std::uint8_t, 4> ink = x < 8 ? std::array<std::uint8_t, 4>{0, 255, 255, 0}
                                              : std::array<std::uint8_t, 4>{255, 255, 0, 0};
      for (std::uint8_t v : ink) {
        out.push_back(inverted ? std::uint8_t(255 - v) : v);
      }
    }
  }
  return out;
}

std::vector<jpeg_scan_info> single_coefficient_scans(bool refine) {
  // Gray: the DC scan, then each AC coefficient alone; with `refine` every
  // scan is split in two by successive approximation.
  std::vector<jpeg_scan_info> scans;
  const int first_shift = refine ? 1 : 0;
  scans.push_back({1, {0}, 0, 0, 0, first_shift});
  for (int k = 1; k < 64; ++k) {
    scans.push_back({1, {0}, k, k, 0, first_shift});
  }
  if (refine) {
    scans.push_back({1, {0}, 0, 0, 1, 0});
    for (int k = 1; k < 64; ++k) {
      scans.push_back({1, {0}, k, k, 1, 0});
    }
  }
  return scans;
}

// The first `count` scans of the refined script (128 in all): how a picture
// right at the reader's bound on scans, and one past it, is made.
std::vector<jpeg_scan_info> first_refined_scans(std::size_t count) {
  std::vector<jpeg_scan_info> scans = single_coefficient_scans(true);
  scans.resize(std::min(count, scans.size()));
  return scans;
}

// The picture's scans, told by their SOS markers as the reader counts them;
// a fixture that does not hold what it is named for fails loudly.
std::string with_scans(JpegShape shape, std::size_t count) {
  shape.scans = first_refined_scans(count);
  const std::string jpeg = encode_jpeg(shape);
  std::size_t markers = 0;
  for (std::size_t at = jpeg.find("\xff\xda"); at != std::string::npos; at = jpeg.find("\xff\xda", at + 2)) ++markers;
  if (markers != count) throw std::logic_error("a JPEG fixture holds " + std::to_string(markers) + " scans, not " +
                                               std::to_string(count));
  return jpeg;
}

JpegShape gray_halves_shape() {
  JpegShape shape{16, 8, 1, JCS_GRAYSCALE};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      shape.samples.push_back(x < 8 ? 0 : 200);
    }
  }
  return shape;
}

const std::vector<Pixel> gray_halves_centres = {{4, 4, {0, 0, 0, 255}}, {12, 4, {200, 200, 200, 255}}};

std::vector<GoodCase> jpeg_cases() {
  constexpr int tolerance = 12;
  std::vector<GoodCase> cases;
  JpegShape shape{16, 16, 3, JCS_RGB};
  shape.samples = quadrants();
  cases.push_back({"jpeg_ycbcr", encode_jpeg(shape), 16, 16, quadrant_centres, tolerance});
  shape.progressive = true;
  cases.push_back({"jpeg_progressive", encode_jpeg(shape), 16, 16, quadrant_centres, tolerance});
  shape.progressive = false;
  shape.file_space = JCS_RGB;
  cases.push_back({"jpeg_rgb", encode_jpeg(shape), 16, 16, quadrant_centres, tolerance});

  cases.push_back(
      {"jpeg_gray", encode_jpeg(gray_halves_shape()), 16, 8, gray_halves_centres, tolerance});
  JpegShape many_scans = gray_halves_shape();
  many_scans.scans = single_coefficient_scans(false);  // 64 scans, under the limit
  cases.push_back(
      {"jpeg_64_scans", encode_jpeg(many_scans), 16, 8, gray_halves_centres, tolerance});
  // Exactly as many scans as the reader takes.
  cases.push_back(
      {"jpeg_100_scans", with_scans(gray_halves_shape(), 100), 16, 8, gray_halves_centres, tolerance});

  const std::vector<Pixel> red_blue = {{4, 4, opaque(red)}, {12, 4, opaque(blue)}};
  JpegShape cmyk{16, 8, 4, JCS_CMYK, JCS_CMYK};
  cmyk.samples = cmyk_halves(true);
  cases.push_back({"jpeg_cmyk_adobe", encode_jpeg(cmyk), 16, 8, red_blue, tolerance});
  cmyk.file_space = JCS_YCCK;
  cases.push_back({"jpeg_ycck_adobe", encode_jpeg(cmyk), 16, 8, red_blue, tolerance});
  cmyk.file_space = JCS_CMYK;
  cmyk.adobe_marker = false;
  cmyk.samples = cmyk_halves(false);
  // The toolkit reads every CMYK file as Adobe writes it (ink inverted): the
  // size holds, the colours come out inverted.
  cases.push_back({"jpeg_cmyk_plain", encode_jpeg(cmyk), 16, 8, {}, tolerance});

  // Partial blocks at the right and bottom edges, with 2x2 chroma.
  JpegShape odd{17, 9, 3, JCS_RGB};
  for (int i = 0; i < 17 * 9; ++i) {
    odd.samples.insert(odd.samples.end(), {90, 160, 30});
  }
  cases.push_back({"jpeg_odd_size", encode_jpeg(odd), 17, 9,
                   {{0, 0, {90, 160, 30, 255}}, {16, 8, {90, 160, 30, 255}}}, tolerance});
  return cases;
}

std::vector<BadCase> jpeg_bad_cases() {
  JpegShape shape{16, 16, 3, JCS_RGB};
  shape.samples = quadrants();
  const std::string good = encode_jpeg(shape);
  const std::size_t sof = good.find("\xff\xc0");
  const std::size_t sof_end = sof + 2 + (std::size_t(std::uint8_t(good[sof + 2])) << 8 |
                                         std::uint8_t(good[sof + 3]));
  JpegShape too_many_scans = gray_halves_shape();
  too_many_scans.scans = single_coefficient_scans(true);  // 128 scans
  return {
      {"jpeg_garbage_after_soi", "\xff\xd8\xff" + garbage(300)},
      {"jpeg_garbage_after_sof", good.substr(0, sof_end) + garbage(300)},
      {"jpeg_zero_width", with_jpeg_size(good, 0, 16)},
      {"jpeg_zero_height", with_jpeg_size(good, 16, 0)},
      {"jpeg_bomb", with_jpeg_size(good, 60'000, 60'000)},
      {"jpeg_too_many_scans", encode_jpeg(too_many_scans)},
      {"jpeg_101_scans", with_scans(gray_halves_shape(), 101)},
  };
}

// ---- GIF ----

// Four colours; the map holds a power of two entries.
const std::vector<Rgb> four_colours = {red, green, blue, white};

std::vector<std::uint8_t> indices_for(int width, int height) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < width * height; ++i) {
    out.push_back(static_cast<std::uint8_t>((i * 7 + i / width) % 4));
  }
  return out;
}

std::vector<Pixel> expected_frame(const GifFrame& frame, const std::vector<Rgb>& colours) {
  std::vector<Pixel> out;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const std::uint8_t index = frame.indices[std::size_t(y * frame.width + x)];
      const Rgba rgba = index == frame.transparent ? Rgba{0, 0, 0, 0} : opaque(colours[index]);
      out.push_back({frame.left + x, frame.top + y, rgba});
    }
  }
  return out;
}

std::vector<GoodCase> gif_cases() {
  std::vector<GoodCase> cases;
  GifFrame plain{0, 0, 4, 3};
  plain.indices = indices_for(4, 3);
  const auto single = [](const std::string& name, const GifShape& shape, int width, int height,
                         std::vector<Pixel> pixels) {
    std::string bytes = encode_gif(shape);
    const std::size_t needed = bytes.size() - 1;  // the trailer after the first image
    GoodCase good{name, std::move(bytes), width, height, std::move(pixels), 0, needed};
    good.clear_colour_free = true;
    return good;
  };

  cases.push_back(single("gif_global_colours", {4, 3, four_colours, {plain}}, 4, 3,
                         expected_frame(plain, four_colours)));
  {
    GifFrame local = plain;
    local.colours = {blue, white};
    for (auto& index : local.indices) {
      index %= 2;
    }
    cases.push_back(single("gif_local_colours_only", {4, 3, {}, {local}}, 4, 3,
                           expected_frame(local, local.colours)));
    GifFrame over_global = local;
    cases.push_back(single("gif_local_colours_over_global", {4, 3, four_colours, {over_global}}, 4,
                           3, expected_frame(over_global, over_global.colours)));
  }
  {
    GifFrame transparent = plain;
    transparent.transparent = 1;
    cases.push_back(single("gif_transparent_index", {4, 3, four_colours, {transparent}}, 4, 3,
                           expected_frame(transparent, four_colours)));
  }
  {
    // Every row its own colour, so rows read in the wrong order show.
    GifFrame interlaced{0, 0, 3, 11, true};
    std::vector<Rgb> colours;
    for (int i = 0; i < 16; ++i) {
      colours.push_back({std::uint8_t(i * 16), std::uint8_t(255 - i * 16), std::uint8_t(i)});
    }
    for (int y = 0; y < 11; ++y) {
      interlaced.indices.insert(interlaced.indices.end(), 3, std::uint8_t(y));
    }
    cases.push_back(single("gif_interlaced", {3, 11, colours, {interlaced}}, 3, 11,
                           expected_frame(interlaced, colours)));
  }
  {
    // A frame inside a larger screen: the toolkit gives the rest of the
    // screen its background colour (entry 0 here).
    GifFrame inside{1, 2, 2, 2};
    inside.indices = {0, 1, 2, 3};
    std::vector<Pixel> pixels = expected_frame(inside, four_colours);
    pixels.push_back({0, 0, opaque(red)});
    pixels.push_back({3, 3, opaque(red)});
    pixels.push_back({3, 1, opaque(red)});
    cases.push_back(single("gif_frame_inside_screen", {4, 4, four_colours, {inside}}, 4, 4, pixels));

    GifFrame past_edge{2, 2, 2, 2};
    past_edge.indices = {3, 1, 1, 1};
    cases.push_back(single("gif_frame_clipped_to_screen", {3, 3, four_colours, {past_edge}}, 3, 3,
                           {{2, 2, opaque(white)}, {1, 1, opaque(red)}, {1, 2, opaque(red)}}));
  }
  {
    // Only the first frame counts; the second one may even be cut short.
    GifFrame second = plain;
    second.indices.assign(12, 3);
    const std::string one = encode_gif({4, 3, four_colours, {plain}});
    const std::string both = encode_gif({4, 3, four_colours, {plain, second}});
    cases.push_back({"gif_animation_first_frame", both.substr(0, both.size() - 4), 4, 3,
                     expected_frame(plain, four_colours), 0, one.size() - 1});
  }
  return cases;
}

// Header (6), screen descriptor (7), global colour map, then the first record.
std::size_t gif_first_record(const std::string& gif, std::size_t global_colours) {
  return 13 + 3 * global_colours + (gif[13 + 3 * global_colours] == '!' ? 8 : 0);
}

std::vector<BadCase> gif_bad_cases() {
  GifFrame plain{0, 0, 4, 3};
  plain.indices = indices_for(4, 3);
  const std::string good = encode_gif({4, 3, four_colours, {plain}});
  const std::size_t image = gif_first_record(good, 4);

  std::string bomb = good;
  bomb[6] = bomb[8] = '\x60';  // screen 60000 x 60000 (0xea60)
  bomb[7] = bomb[9] = '\xea';
  return {
      {"gif_bomb", bomb},
      {"gif_no_image", good.substr(0, image) + ";"},
      {"gif_unknown_record", good.substr(0, image) + "\x55" + good.substr(image)},
  };
}

std::vector<OddCase> gif_odd_cases() {
  GifFrame plain{0, 0, 4, 3};
  plain.indices = indices_for(4, 3);
  const std::string good = encode_gif({4, 3, four_colours, {plain}});
  const std::size_t image = gif_first_record(good, 4);

  std::string zero_width = good;
  zero_width[image + 5] = zero_width[image + 6] = '\0';
  std::string zero_height = good;
  zero_height[image + 7] = zero_height[image + 8] = '\0';
  // No global map flag and the map removed: nothing gives the colours.
  std::string no_colours = good.substr(0, 13) + good.substr(13 + 3 * 4);
  no_colours[10] = static_cast<char>(no_colours[10] & 0x7f);

  GifFrame past_map = plain;
  for (auto& index : past_map.indices) {
    index %= 2;
  }
  past_map.indices[5] = 3;  // two colours, but the LZW code size allows 0..3
  GifFrame at_map_size = past_map;
  at_map_size.indices[5] = 2;  // one past the last entry of a two-colour map
  std::string code_size = good;
  code_size[image + 10] = 12;  // LZW codes start at 13 bits; GIF allows at most 12
  GifFrame larger{5, 5, 3, 2};
  larger.indices = {0, 1, 2, 3, 2, 1};
  return {
      {"gif_frame_zero_width", zero_width},
      {"gif_frame_zero_height", zero_height},
      {"gif_no_colour_map", no_colours},
      {"gif_index_past_colour_map", encode_gif({4, 3, {blue, white}, {past_map}})},
      {"gif_index_equal_to_colour_count", encode_gif({4, 3, {blue, white}, {at_map_size}})},
      {"gif_code_size_too_large", code_size},
      {"gif_frame_larger_than_screen", encode_gif({1, 1, four_colours, {larger}})},
      {"gif_screen_of_size_zero", encode_gif({0, 0, four_colours, {larger}})},
  };
}

// ---- BMP ----

std::string with_u32(std::string bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + std::size_t(i)] = static_cast<char>(value >> (8 * i) & 0xff);
  }
  return bytes;
}

// Pixels stored as B, G, R.
std::vector<std::uint8_t> bgr_row(std::initializer_list<Rgb> pixels) {
  std::vector<std::uint8_t> row;
  for (const Rgb& p : pixels) {
    row.insert(row.end(), {p[2], p[1], p[0]});
  }
  return row;
}

std::vector<std::uint8_t> le16_row(std::initializer_list<std::uint16_t> pixels) {
  std::vector<std::uint8_t> row;
  for (std::uint16_t p : pixels) {
    row.insert(row.end(), {std::uint8_t(p & 0xff), std::uint8_t(p >> 8)});
  }
  return row;
}

// The toolkit's reader reads whole rows: the last row's padding is needed too.
GoodCase bmp_case(const std::string& name, const BmpShape& shape, std::vector<Pixel> pixels,
                  int tolerance = 0) {
  return GoodCase{name, build_bmp(shape), shape.width, std::abs(shape.height), std::move(pixels), tolerance};
}

const Rgb olive{128, 128, 0}, teal{0, 128, 128};

BmpShape bmp24_bottom_up() {
  BmpShape shape{40, 3, 2, 24};
  shape.rows = {bgr_row({blue, white, olive}), bgr_row({red, green, teal})};
  return shape;
}

const std::vector<Pixel> bmp24_pixels = {{0, 0, opaque(red)},  {1, 0, opaque(green)},
                                         {2, 0, opaque(teal)}, {0, 1, opaque(blue)},
                                         {1, 1, opaque(white)}, {2, 1, opaque(olive)}};

std::vector<GoodCase> bmp_cases() {
  std::vector<GoodCase> cases;
  cases.push_back(bmp_case("bmp_24bit_bottom_up", bmp24_bottom_up(), bmp24_pixels));
  {
    BmpShape shape = bmp24_bottom_up();
    shape.height = -2;
    std::swap(shape.rows[0], shape.rows[1]);
    cases.push_back(bmp_case("bmp_24bit_top_down", shape, bmp24_pixels));
  }
  for (std::uint32_t header : {12u, 108u, 124u}) {
    BmpShape shape = bmp24_bottom_up();
    shape.header_size = header;
    cases.push_back(bmp_case("bmp_24bit_header_" + std::to_string(header), shape, bmp24_pixels));
  }
  {
    // The fourth byte of plain 32-bit pixels is unused, whatever it holds.
    BmpShape shape{40, 2, 1, 32};
    shape.rows = {{10, 20, 30, 0, 40, 50, 60, 7}};
    cases.push_back(bmp_case("bmp_32bit", shape, {{0, 0, {30, 20, 10, 255}}, {1, 0, {60, 50, 40, 255}}}));
  }
  {
    // Masks in a version 5 header, alpha included and kept straight.
    BmpShape shape{124, 2, 1, 32, 3};
    shape.masks = {0x0000ff00, 0x00ff0000, 0xff000000, 0x000000ff};
    shape.rows = {{0x80, 10, 20, 30, 0, 40, 50, 60}};
    cases.push_back(
        bmp_case("bmp_32bit_masks_alpha", shape, {{0, 0, {10, 20, 30, 0x80}}, {1, 0, {40, 50, 60, 0}}}));
  }
  {
    // Rows of 12 bytes, a multiple of 4: no padding between them.
    BmpShape shape{40, 4, 2, 24};
    shape.rows = {bgr_row({blue, white, olive, teal}), bgr_row({red, green, teal, olive})};
    cases.push_back(bmp_case("bmp_24bit_rows_without_padding", shape,
                             {{0, 0, opaque(red)}, {3, 0, opaque(olive)}, {0, 1, opaque(blue)}, {3, 1, opaque(teal)}}));
  }
  {
    // The toolkit widens five and six bits by a shift: full red reads 248.
    constexpr int shifted = 7;
    BmpShape shape{40, 3, 1, 16};
    shape.rows = {le16_row({0x7c00, 0x03e0, 0x4210})};  // 5-5-5: red, green, 16/31 gray
    cases.push_back(bmp_case("bmp_16bit_555", shape,
                             {{0, 0, opaque(red)}, {1, 0, opaque(green)}, {2, 0, {132, 132, 132, 255}}},
                             shifted));
    shape.compression = 3;
    shape.masks = {0xf800, 0x07e0, 0x001f};
    shape.rows = {le16_row({0xf800, 0x07e0, 0x0841})};  // 5-6-5: red, green, (1, 2, 1)
    cases.push_back(bmp_case("bmp_16bit_565_masks", shape,
                             {{0, 0, opaque(red)}, {1, 0, opaque(green)}, {2, 0, {8, 8, 8, 255}}}, shifted));
  }
  {
    BmpShape shape{40, 3, 2, 8};
    shape.palette = {red, green, blue};
    shape.colours_used = 3;
    shape.rows = {{2, 1, 0}, {0, 0, 1}};
    cases.push_back(bmp_case("bmp_8bit_palette", shape,
                             {{0, 0, opaque(red)}, {2, 0, opaque(green)}, {0, 1, opaque(blue)},
                              {1, 1, opaque(green)}, {2, 1, opaque(red)}}));
  }
  {
    BmpShape shape{40, 3, 1, 4};
    shape.palette = {black, red, green, blue};
    shape.colours_used = 4;
    shape.rows = {{0x31, 0x20}};  // 3, 1, 2 and a padding nibble
    cases.push_back(bmp_case("bmp_4bit_palette", shape,
                             {{0, 0, opaque(blue)}, {1, 0, opaque(red)}, {2, 0, opaque(green)}}));
  }
  {
    BmpShape shape{40, 10, 1, 1};
    shape.palette = {black, white};
    shape.rows = {{0b1010'0000, 0b0100'0000}};  // pixels 0, 2 and 9 white
    cases.push_back(bmp_case("bmp_1bit_palette", shape,
                             {{0, 0, opaque(white)}, {1, 0, opaque(black)}, {2, 0, opaque(white)},
                              {8, 0, opaque(black)}, {9, 0, opaque(white)}}));
  }
  return cases;
}

// A 24-bit bottom-up BMP with one change.
template <class Change>
std::string bmp24_with(Change change) {
  BmpShape shape = bmp24_bottom_up();
  change(shape);
  return build_bmp(shape);
}

// Three 8-bit pixels over a palette of two colours.
BmpShape red_green_palette() {
  BmpShape shape{40, 3, 1, 8};
  shape.palette = {red, green};
  shape.colours_used = 2;
  shape.rows = {{0, 1, 2}};
  return shape;
}

std::vector<BadCase> bmp_bad_cases() {
  BmpShape short_palette = red_green_palette();
  short_palette.colours_used = 0;  // 256 implied, two present
  const std::string good = build_bmp(bmp24_bottom_up());
  const std::string past_end = with_u32(good, 10, static_cast<std::uint32_t>(good.size() + 1));
  return {
      {"bmp_zero_width", bmp24_with([](BmpShape& s) { s.width = 0; })},
      {"bmp_zero_height", bmp24_with([](BmpShape& s) { s.height = 0; })},
      {"bmp_negative_width", bmp24_with([](BmpShape& s) { s.width = -3; })},
      {"bmp_height_of_int_min", bmp24_with([](BmpShape& s) { s.height = INT32_MIN; })},
      {"bmp_bomb", bmp24_with([](BmpShape& s) { s.width = s.height = 100'000; })},
      {"bmp_header_size_41", with_u32(good, 14, 41)},
      {"bmp_header_size_past_end", with_u32(good, 14, 0x7fff'ffff)},
      {"bmp_data_offset_past_end", past_end},
      {"bmp_row_missing", bmp24_with([](BmpShape& s) { s.height = 3; })},
      {"bmp_run_length", bmp24_with([](BmpShape& s) { s.compression = 1; })},
      {"bmp_two_bits", bmp24_with([](BmpShape& s) { s.bits = 2; })},
      {"bmp_masks_on_24bit", bmp24_with([](BmpShape& s) {
         s.compression = 3;
         s.masks = {0xff0000, 0xff00, 0xff};
       })},
      {"bmp_index_past_short_palette", build_bmp(short_palette)},
      {"bmp_last_row_unpadded", bmp24_with([](BmpShape& s) {
         s.height = -2;
         s.pad_last_row = false;
       })},
  };
}

std::vector<OddCase> bmp_odd_cases() {
  BmpShape palette_shape = red_green_palette();
  // Fewer palette entries than the header implies, as some writers do: the
  // toolkit reads the whole palette the header implies.
  BmpShape short_palette{40, 3, 2, 8};
  short_palette.palette = {red, green, blue};
  short_palette.rows = {{2, 1, 0}, {0, 0, 1}};
  BmpShape core_palette = short_palette;
  core_palette.header_size = 12;
  BmpShape alpha_56{56, 2, 1, 32, 3};
  alpha_56.masks = {0x0000ff00, 0x00ff0000, 0xff000000, 0x000000ff};
  alpha_56.rows = {{0x80, 10, 20, 30, 0, 40, 50, 60}};
  const std::string good = build_bmp(bmp24_bottom_up());
  return {
      {"bmp_data_offset_wraps", with_u32(good, 10, 0xffff'fff0)},
      {"bmp_data_offset_inside_header", bmp24_with([](BmpShape& s) { s.data_offset = 20; })},
      {"bmp_mask_not_one_run", bmp24_with([](BmpShape& s) {
         s.bits = 32;
         s.compression = 3;
         s.masks = {0xf0f000, 0xff00, 0xff};
         s.rows = {std::vector<std::uint8_t>(12), std::vector<std::uint8_t>(12)};
       })},
      {"bmp_mask_wider_than_pixel", bmp24_with([](BmpShape& s) {
         s.bits = 16;
         s.compression = 3;
         s.masks = {0x1f0000, 0x7e0, 0x1f};
         s.rows = {std::vector<std::uint8_t>(6), std::vector<std::uint8_t>(6)};
       })},
      {"bmp_index_past_palette", build_bmp(palette_shape)},
      {"bmp_8bit_short_palette", build_bmp(short_palette)},
      {"bmp_8bit_palette_header_12", build_bmp(core_palette)},
      {"bmp_32bit_masks_alpha_header_56", build_bmp(alpha_56)},
  };
}

std::vector<GoodCase> good_cases() {
  std::vector<GoodCase> all;
  for (auto part : {png_cases(), jpeg_cases(), gif_cases(), bmp_cases()}) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

std::vector<BadCase> bad_cases() {
  std::vector<BadCase> all = {
      {"empty", ""},
      {"unknown_bytes", "hello, world"},
      {"png_signature_alone", png_signature},
      {"jpeg_signature_alone", "\xff\xd8\xff"},
      {"gif87_signature_alone", "GIF87a"},
      {"gif89_signature_alone", "GIF89a"},
      {"bmp_signature_alone", "BM"},
  };
  for (auto part : {png_bad_cases(), jpeg_bad_cases(), gif_bad_cases(), bmp_bad_cases()}) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

std::vector<OddCase> odd_cases() {
  std::vector<OddCase> all;
  for (auto part : {gif_odd_cases(), bmp_odd_cases()}) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

Rgba pixel_at(const Picture& picture, int x, int y) {
  const std::size_t at = (std::size_t(y) * std::size_t(picture.width) + std::size_t(x)) * 4;
  return {picture.rgba[at], picture.rgba[at + 1], picture.rgba[at + 2], picture.rgba[at + 3]};
}

void expect_picture(const Picture& picture, const GoodCase& good) {
  ASSERT_EQ(picture.width, good.width);
  ASSERT_EQ(picture.height, good.height);
  ASSERT_EQ(picture.rgba.size(), std::size_t(good.width) * std::size_t(good.height) * 4);
  for (const Pixel& p : good.pixels) {
    const Rgba got = pixel_at(picture, p.x, p.y);
    const int first = good.clear_colour_free && p.rgba[3] == 0 ? 3 : 0;
    for (int c = first; c < 4; ++c) {
      EXPECT_NEAR(got[c], p.rgba[c], good.tolerance)
          << "pixel (" << p.x << ", " << p.y << ") channel " << c;
    }
  }
}

void expect_refused(const Picture& picture) {
  EXPECT_TRUE(picture.empty());
  EXPECT_EQ(picture.width, 0);
  EXPECT_EQ(picture.height, 0);
  EXPECT_TRUE(picture.rgba.empty());
}

// Test names, not the bytes, in gtest's messages.
void PrintTo(const GoodCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class GoodPicture : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodPicture, DecodesSizeAndPixels) {
  expect_picture(read_picture(GetParam().bytes), GetParam());
}

TEST_P(GoodPicture, IgnoresBytesAfterThePicture) {
  expect_picture(read_picture(GetParam().bytes + garbage(64)), GetParam());
}

// A cut anywhere before the last byte the picture needs is refused (for
// JPEG that is its end marker: a picture shown half gray is worse than
// none; for PNG the IEND chunk, for BMP the last row's padding, which the
// toolkit's reader asks for); a cut after it changes nothing.
TEST_P(GoodPicture, RefusesEveryCutThatLosesPixels) {
  const GoodCase& good = GetParam();
  const std::size_t needed = good.needed != 0 ? good.needed : good.bytes.size();
  for (std::size_t length = 0; length < good.bytes.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length) + " of " + std::to_string(good.bytes.size()));
    const Picture picture = read_picture(std::string_view(good.bytes).substr(0, length));
    if (length < needed) {
      expect_refused(picture);
    } else {
      expect_picture(picture, good);
    }
  }
}

TEST_P(GoodPicture, PixelCapIsInclusive) {
  const GoodCase& good = GetParam();
  const std::size_t pixels = std::size_t(good.width) * std::size_t(good.height);
  expect_picture(read_picture(good.bytes, pixels), good);
  expect_refused(read_picture(good.bytes, pixels - 1));
}

std::string case_name(const testing::TestParamInfo<GoodCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(AllFormats, GoodPicture, testing::ValuesIn(good_cases()), case_name);

class BadPicture : public testing::TestWithParam<BadCase> {};

TEST_P(BadPicture, IsRefused) { expect_refused(read_picture(GetParam().bytes)); }

INSTANTIATE_TEST_SUITE_P(AllFormats, BadPicture, testing::ValuesIn(bad_cases()),
                         [](const testing::TestParamInfo<BadCase>& info) { return info.param.name; });

// Whatever the reader makes of these, the picture is whole: its pixels are
// all there and within the cap, and every cut of it is safe as well.
class OddPicture : public testing::TestWithParam<OddCase> {};

void expect_whole_or_refused(const Picture& picture) {
  if (picture.width == 0 && picture.height == 0) {
    expect_refused(picture);
    return;
  }
  ASSERT_GT(picture.width, 0);
  ASSERT_GT(picture.height, 0);
  EXPECT_LE(std::size_t(picture.width) * std::size_t(picture.height), tp::platform::max_picture_pixels);
  EXPECT_EQ(picture.rgba.size(), std::size_t(picture.width) * std::size_t(picture.height) * 4);
  EXPECT_TRUE(picture.encoded.empty());
}

TEST_P(OddPicture, IsWholeOrRefused) {
  const std::string& bytes = GetParam().bytes;
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    expect_whole_or_refused(read_picture(std::string_view(bytes).substr(0, length)));
  }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, OddPicture, testing::ValuesIn(odd_cases()),
                         [](const testing::TestParamInfo<OddCase>& info) { return info.param.name; });

// The site layer hands the bytes on undecoded; the picture box's preparer
// reads them on the worker's thread and scales them to the box.
TEST(PreparedPicture, ReadOnAWorkerAndScaledToTheBox) {
  JpegShape shape{16, 16, 3, JCS_RGB};
  shape.samples = quadrants();
  const Picture sent = tp::platform::received_picture(encode_jpeg(shape));
  ASSERT_FALSE(sent.decoded());
  ASSERT_FALSE(sent.empty());

  Picture whole;
  Picture halved;
  std::thread worker([&] {
    whole = tp::platform::qt::fit_picture(sent, QSize(100, 100));
    halved = tp::platform::qt::fit_picture(sent, QSize(8, 8));
  });
  worker.join();
  expect_picture(whole, {"jpeg", "", 16, 16, quadrant_centres, 12});
  EXPECT_TRUE(whole.encoded.empty());
  expect_picture(halved, {"jpeg_halved", "", 8, 8, {{2, 2, opaque(red)}, {5, 5, opaque(white)}}, 24});

  // Bytes that are no picture leave the box empty, read or not.
  EXPECT_TRUE(tp::platform::received_picture("<html>").empty());
  Picture cut = sent;
  cut.encoded.resize(cut.encoded.size() / 2);
  EXPECT_TRUE(tp::platform::qt::fit_picture(cut, QSize(100, 100)).empty());
}

TEST(PictureFormat, ToldByLeadingBytes) {
  const struct {
    std::string bytes;
    PictureFormat format;
  } cases[] = {
      {"", PictureFormat::none},
      {png_signature, PictureFormat::png},
      {png_signature.substr(0, 7), PictureFormat::none},
      {"\x89PNG\r\n\x1a\x0b", PictureFormat::none},
      {"\xff\xd8\xff\xe0", PictureFormat::jpeg},
      {"\xff\xd8", PictureFormat::none},
      {"\xff\xd8\xfe", PictureFormat::none},
      {"GIF87a", PictureFormat::gif},
      {"GIF89a;", PictureFormat::gif},
      {"GIF88a", PictureFormat::none},
      {"GIF8", PictureFormat::none},
      {"BM", PictureFormat::bmp},
      {"B", PictureFormat::none},
      {"bm", PictureFormat::none},
      {std::string("\0BM", 3), PictureFormat::none},
      {"<html>", PictureFormat::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(picture_format(c.bytes), c.format) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
