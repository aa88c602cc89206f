/*
 * Draws small test pictures from a seed and encodes each as PNG, JPEG, GIF and BMP. The Pictures
 * constructor does all drawing and encoding up front, so serving one later is a plain lookup by
 * format and variant. The second half works on finished bytes: it finds the size fields in a
 * picture's headers and overwrites them, leaving the pixel data as it was.
 */
#include "trialsim/pictures.h"

#include <gif_lib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "trialsim/text.h"

namespace trialsim {

namespace {

// The pages write this same size into their img tags.
constexpr int kWidth = 160;
constexpr int kHeight = 120;

// Appends the low bytes first: 0x0102 in two bytes becomes 02 01.
void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The GIF library hands over its output here; UserData is the string given to EGifOpen. Returning
// the full length reports the write as complete.
int gif_write(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::string*>(gif->UserData);
  out->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  return length;
}

}  // namespace

// The same seed, variant and size give the same pixels, since colours and box position are cut
// from one hash. Width and height must be at least 2, or the remainders below would divide by
// zero.
Rgb draw_picture(std::uint64_t seed, int variant, int width, int height) {
  std::uint64_t h = mix64(seed * 31 + static_cast<std::uint64_t>(variant));
  int base_r = static_cast<int>(h & 0xFF), base_g = static_cast<int>((h >> 8) & 0xFF),
      base_b = static_cast<int>((h >> 16) & 0xFF);
  // Starting in the first half keeps a box of half the width inside the picture: at 160 wide it
  // starts at 79 at the latest and ends at 158.
  int box_x = static_cast<int>((h >> 24) % static_cast<std::uint64_t>(width / 2));
  int box_y = static_cast<int>((h >> 32) % static_cast<std::uint64_t>(height / 2));
  Rgb img;
  img.width = width;
  img.height = height;
  img.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * width + x) * 3];
      bool in_box = x >= box_x && x < box_x + width / 2 && y >= box_y && y < box_y + height / 2;
      if (in_box) {
        p[0] = static_cast<std::uint8_t>(255 - base_r);
        p[1] = static_cast<std::uint8_t>(255 - base_g);
        p[2] = static_cast<std::uint8_t>(255 - base_b);
      } else {
        // Red grows to the right and green downwards, wrapping at 256: a base of 200 at x = 100
        // gives 44.
        p[0] = static_cast<std::uint8_t>((base_r + x) & 0xFF);
        p[1] = static_cast<std::uint8_t>((base_g + y) & 0xFF);
        p[2] = static_cast<std::uint8_t>(base_b);
      }
    }
  }
  return img;
}

std::string encode_png(const Rgb& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With no buffer, this call only works out the size needed; the second one writes. A row stride
  // of 0 means tightly packed rows.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) {
    throw std::runtime_error("png size");
  }
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    throw std::runtime_error("png write");
  }
  out.resize(size);
  return out;
}

std::string encode_jpeg(const Rgb& image, int quality) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  // The error handler must be in place before jpeg_create_compress, which already reports through
  // it.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set before; the quality follows
  // because the defaults would overwrite it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(
        &image.pixels[static_cast<std::size_t>(cinfo.next_scanline) * image.width * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // The library allocated the buffer with malloc. Pointer and size are final only after
  // jpeg_finish_compress, and the copy must be made before the free.
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

std::string encode_gif(const Rgb& image) {
  // A 6x6x6 colour cube is enough for a flat test picture.
  GifColorType colors[256] = {};
  // Index = 36 * red + 6 * green + blue, each a level from 0 to 5 in steps of 51. The other 40
  // entries stay black; they are there because a colour map's size must be a power of two.
  for (int i = 0; i < 216; ++i) {
    colors[i].Red = static_cast<GifByteType>((i / 36) * 51);
    colors[i].Green = static_cast<GifByteType>(((i / 6) % 6) * 51);
    colors[i].Blue = static_cast<GifByteType>((i % 6) * 51);
  }
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gif_write, &error);
  if (gif == nullptr) throw std::runtime_error("gif open");
  ColorMapObject* map = GifMakeMapObject(256, colors);
  bool ok = EGifPutScreenDesc(gif, image.width, image.height, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, image.width, image.height, false, nullptr) == GIF_OK;
  std::vector<GifPixelType> line(static_cast<std::size_t>(image.width));
  for (int y = 0; ok && y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
      // Adding 25 rounds to the nearest level. The colour (200, 130, 20) has levels 4, 3 and 0, so
      // index 162, which shows as (204, 153, 0).
      line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(
          ((p[0] + 25) / 51) * 36 + ((p[1] + 25) / 51) * 6 + (p[2] + 25) / 51);
    }
    ok = EGifPutLine(gif, line.data(), image.width) == GIF_OK;
  }
  GifFreeMapObject(map);
  // The close comes first in the test so that the handle is released even when a line failed.
  if (EGifCloseFile(gif, &error) != GIF_OK || !ok) throw std::runtime_error("gif write");
  return out;
}

std::string encode_bmp(const Rgb& image) {
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored in 16.
  std::uint32_t row_bytes = static_cast<std::uint32_t>((image.width * 3 + 3) / 4 * 4);
  std::uint32_t data_size = row_bytes * static_cast<std::uint32_t>(image.height);
  std::string out;
  out += "BM";
  put_le(out, 14 + 40 + data_size, 4);
  put_le(out, 0, 4);
  put_le(out, 14 + 40, 4);
  put_le(out, 40, 4);  // BITMAPINFOHEADER
  put_le(out, static_cast<std::uint32_t>(image.width), 4);
  put_le(out, static_cast<std::uint32_t>(image.height), 4);  // positive: rows bottom-up
  put_le(out, 1, 2);
  put_le(out, 24, 2);
  put_le(out, 0, 4);  // BI_RGB
  put_le(out, data_size, 4);
  put_le(out, 2835, 4);
  put_le(out, 2835, 4);
  put_le(out, 0, 4);
  put_le(out, 0, 4);
  for (int y = image.height - 1; y >= 0; --y) {
    std::size_t start = out.size();
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
      // BMP stores blue, green, red, the reverse of the Rgb buffer.
      out.push_back(static_cast<char>(p[2]));
      out.push_back(static_cast<char>(p[1]));
      out.push_back(static_cast<char>(p[0]));
    }
    out.append(row_bytes - (out.size() - start), '\0');
  }
  return out;
}

std::string_view picture_extension(PictureFormat format) {
  switch (format) {
    case PictureFormat::png:
      return "png";
    case PictureFormat::jpeg:
      return "jpg";
    case PictureFormat::gif:
      return "gif";
    case PictureFormat::bmp:
      return "bmp";
  }
  return "png";
}

std::string_view picture_content_type(PictureFormat format) {
  switch (format) {
    case PictureFormat::png:
      return "image/png";
    case PictureFormat::jpeg:
      return "image/jpeg";
    case PictureFormat::gif:
      return "image/gif";
    case PictureFormat::bmp:
      return "image/bmp";
  }
  return "application/octet-stream";
}

// The enum's numeric value is the first index, here and in bytes(), so both must keep using the
// same one.
Pictures::Pictures(std::uint64_t seed) {
  for (int v = 0; v < kPictureVariants; ++v) {
    Rgb img = draw_picture(seed, v, kWidth, kHeight);
    encoded_[static_cast<int>(PictureFormat::png)][v] = encode_png(img);
    encoded_[static_cast<int>(PictureFormat::jpeg)][v] = encode_jpeg(img, 85);
    encoded_[static_cast<int>(PictureFormat::gif)][v] = encode_gif(img);
    encoded_[static_cast<int>(PictureFormat::bmp)][v] = encode_bmp(img);
  }
}

// Indexes without a range check: variant must be from 0 to kPictureVariants - 1. The reference
// lives as long as this object.
const std::string& Pictures::bytes(PictureFormat format, int variant) const {
  return encoded_[static_cast<std::size_t>(format)][static_cast<std::size_t>(variant)];
}

}  // namespace trialsim

namespace trialsim {
namespace {

void put_be(std::string& b, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>((v >> (8 * (n - 1 - i))) & 0xff);
}
// Overwrites bytes in place, unlike the put_le above, which appends; the extra position argument
// tells them apart.
void put_le(std::string& b, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
// Plain char may be signed, so without the cast a byte such as 0xff would not equal 0xff in the
// tests below.
std::uint8_t at(const std::string& b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }

std::uint32_t crc32_of(std::string_view data) {
  std::uint32_t crc = 0xffffffffu;
  for (char ch : data) {
    crc ^= static_cast<std::uint8_t>(ch);
    // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xffffffffu;
}

// GIF and JPEG have 16 bits for each side, so 70000 is written as 65535.
std::uint32_t clamp16(std::uint32_t v) { return v > 0xffff ? 0xffff : v; }

}  // namespace

// Recognises the format by its leading bytes, not by a name. On false, for an unknown format or a
// JPEG without a complete frame header, the bytes are unchanged.
bool declare_picture_size(std::string& b, std::uint32_t width, std::uint32_t height) {
  if (b.size() >= 33 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0) {
    put_be(b, 16, width, 4);
    put_be(b, 20, height, 4);
    // The checksum covers the chunk's type and its 13 data bytes, 17 from offset 12. It must be
    // computed after both sizes are written, or decoders would reject the header.
    put_be(b, 29, crc32_of(std::string_view(b).substr(12, 17)), 4);
    return true;
  }
  if (b.size() >= 26 && b.compare(0, 2, "BM") == 0) {
    put_le(b, 18, width, 4);
    put_le(b, 22, height, 4);
    return true;
  }
  if (b.size() >= 13 && b.compare(0, 3, "GIF") == 0) {
    put_le(b, 6, clamp16(width), 2);
    put_le(b, 8, clamp16(height), 2);
    std::size_t pos = 13;
    // Skips the global colour table when the flag says there is one. Low bits of 7 mean 2 << 7 =
    // 256 colours, or 768 bytes, so the blocks start at 781.
    if (at(b, 10) & 0x80) pos += 3u * (2u << (at(b, 10) & 7));
    while (pos < b.size()) {
      // The first image descriptor has its own width and height, which are changed along with the
      // screen size; later frames keep theirs.
      if (at(b, pos) == 0x2c) {
        if (pos + 9 > b.size()) break;
        put_le(b, pos + 5, clamp16(width), 2);
        put_le(b, pos + 7, clamp16(height), 2);
        break;
      }
      if (at(b, pos) != 0x21 || pos + 2 >= b.size()) break;
      pos += 2;  // extension introducer and label, then its sub-blocks
      while (pos < b.size() && at(b, pos) != 0) pos += 1u + at(b, pos);
      // Steps over the empty sub-block that ends the extension.
      ++pos;
    }
    return true;
  }
  if (b.size() >= 4 && at(b, 0) == 0xff && at(b, 1) == 0xd8) {
    std::size_t pos = 2;
    while (pos + 4 <= b.size() && at(b, pos) == 0xff) {
      const std::uint8_t marker = at(b, pos + 1);
      const std::size_t length = (std::size_t{at(b, pos + 2)} << 8) | at(b, pos + 3);
      // These markers start a frame header, which holds the size; C4, C8 and CC lie in the same
      // range but mean other things.
      const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
      if (frame && pos + 9 <= b.size()) {
        // JPEG puts the height before the width, after marker, length and one byte of precision.
        put_be(b, pos + 5, clamp16(height), 2);
        put_be(b, pos + 7, clamp16(width), 2);
        return true;
      }
      // The length counts its own two bytes but not the marker: a segment of length 16 moves pos
      // by 18.
      pos += 2 + length;
    }
  }
  return false;
}

}  // namespace trialsim
