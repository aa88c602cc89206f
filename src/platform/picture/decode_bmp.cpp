/*
 * Turns an uncompressed BMP into top-to-bottom RGBA. The headers are first reduced to a Layout,
 * whose size must pass the pixel cap; then the pixel data's extent, the palette's real length and
 * the channel masks are settled, and only after that is the output allocated and filled. The pixel
 * loop does no bounds checks on its input rows, so it depends on those earlier steps staying ahead
 * of it. Any refusal returns an empty Picture.
 */
#include "platform/picture/picture_formats.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace tp::platform::picture_detail {

namespace {

constexpr std::uint64_t file_header_size = 14;
constexpr std::uint32_t core_header_size = 12;
constexpr std::uint32_t compression_rgb = 0;
constexpr std::uint32_t compression_bitfields = 3;
constexpr std::uint32_t compression_alpha_bitfields = 6;

// Built by shifting single bytes, so neither the host's byte order nor the alignment of `p`
// matters.
std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8; }

std::uint32_t le32(const std::uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// Every caller has checked `at` plus the field's width against the size.
std::uint32_t read_u16(std::string_view bytes, std::uint64_t at) {
  return le16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at);
}

std::uint32_t read_u32(std::string_view bytes, std::uint64_t at) {
  return le32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at);
}

// One colour channel of a 16- or 32-bit pixel, given by a contiguous mask.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // Scales the channel to 0..255, or gives `absent` when the mask was zero. Wide channels drop
  // their low bits: 10-bit 1023 >> 2 is 255. Narrow ones are stretched with rounding: 5-bit 16
  // gives (16 * 255 + 15) / 31 = 132, and 31 gives exactly 255.
  std::uint8_t value(std::uint32_t pixel, std::uint8_t absent) const {
    if (bits == 0) {
      return absent;
    }
    const std::uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) {
      return static_cast<std::uint8_t>(v >> (bits - 8));
    }
    const std::uint32_t top = (1u << bits) - 1;
    return static_cast<std::uint8_t>((v * 255 + top / 2) / top);
  }
};

bool make_channel(std::uint32_t mask, int pixel_bits, Channel& channel) {
  channel = Channel{};
  // A zero mask is valid and leaves bits at 0. It must return here, since countr_zero would give
  // 32, too far to shift a 32-bit value.
  if (mask == 0) {
    return true;
  }
  // Refuses mask bits outside the pixel. The width is tested first because shifting by 32 is
  // undefined.
  if (pixel_bits < 32 && (mask >> pixel_bits) != 0) {
    return false;
  }
  const int shift = std::countr_zero(mask);
  const std::uint32_t run = mask >> shift;
  // Adding one to a solid run clears all its bits: 0x03e0 gives run 0x1f, and 0x1f & 0x20 is 0. A
  // gap leaves some: 5 & 6 is 4. A full 32-bit mask wraps to 0 and passes.
  if ((run & (run + 1)) != 0) {
    return false;  // not one run of ones
  }
  channel = Channel{mask, shift, std::popcount(run)};
  return true;
}

// What the pixel loop needs from the headers. palette_offset is also the end of the headers and
// any masks after them, so pixel data may not start before it. colours_used of 0 stands for the
// full palette of the bit depth.
struct Layout {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool top_down = false;
  int bits = 0;
  std::uint32_t compression = compression_rgb;
  std::uint64_t palette_offset = 0;
  std::uint64_t palette_entry_size = 4;
  std::uint64_t colours_used = 0;
  std::uint32_t masks[4] = {};  // red, green, blue, alpha
  bool has_masks = false;
};

// Reads the file and info headers (core, 40-byte info and its later
// versions), checking that every field read lies within the bytes.
bool read_layout(std::string_view bytes, Layout& layout) {
  const std::uint64_t size = bytes.size();
  // Enough for the four-byte header size at offset 14, which decides how the rest is read.
  if (size < file_header_size + 4) {
    return false;
  }
  const std::uint32_t header_size = read_u32(bytes, 14);
  if (header_size == core_header_size) {
    if (size < file_header_size + header_size) {
      return false;
    }
    // Core dimensions are unsigned 16-bit, so rows are always bottom-up here. A zero is not caught
    // in this branch; pixels_allowed refuses it later.
    layout.width = read_u16(bytes, 18);
    layout.height = read_u16(bytes, 20);
    layout.bits = static_cast<int>(read_u16(bytes, 24));
    layout.palette_entry_size = 3;
    layout.palette_offset = file_header_size + header_size;
    return layout.bits == 1 || layout.bits == 4 || layout.bits == 8 || layout.bits == 24;
  }
  if (header_size != 40 && header_size != 52 && header_size != 56 && header_size != 108 &&
      header_size != 124) {
    return false;
  }
  // Covers the fixed fields read below, the last of which ends at byte 50 of at least 54.
  if (size < file_header_size + header_size) {
    return false;
  }
  const auto width = static_cast<std::int32_t>(read_u32(bytes, 18));
  const auto height = static_cast<std::int32_t>(read_u32(bytes, 22));
  if (width <= 0 || height == 0) {
    return false;
  }
  layout.width = static_cast<std::uint64_t>(width);
  // Negative means rows are stored top to bottom; widen before negating.
  layout.top_down = height < 0;
  layout.height = static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height);
  layout.bits = static_cast<int>(read_u16(bytes, 28));
  layout.compression = read_u32(bytes, 30);
  layout.colours_used = read_u32(bytes, 46);
  layout.palette_offset = file_header_size + header_size;

  const bool bitfields = layout.compression == compression_bitfields ||
                         layout.compression == compression_alpha_bitfields;
  if (layout.compression != compression_rgb && !bitfields) {
    return false;  // run-length and embedded JPEG/PNG are not read
  }
  if (bitfields) {
    if (layout.bits != 16 && layout.bits != 32) {
      return false;
    }
    // The 40-byte header keeps its masks just after itself; later versions
    // hold them inside.
    const int mask_count = layout.compression == compression_alpha_bitfields || header_size >= 56 ? 4 : 3;
    const std::uint64_t masks_at = header_size == 40 ? layout.palette_offset : file_header_size + 40;
    if (masks_at + 4 * std::uint64_t(mask_count) > size) {
      return false;
    }
    for (int i = 0; i < mask_count; ++i) {
      layout.masks[i] = read_u32(bytes, masks_at + 4 * std::uint64_t(i));
    }
    // Masks after the header push the palette back: with three of them it starts at 54 + 12 = 66.
    if (header_size == 40) {
      layout.palette_offset += 4 * std::uint64_t(mask_count);
    }
    layout.has_masks = true;
  }
  return layout.bits == 1 || layout.bits == 4 || layout.bits == 8 || layout.bits == 16 ||
         layout.bits == 24 || layout.bits == 32;
}

}  // namespace

Picture decode_bmp(std::string_view bytes, std::size_t max_pixels) {
  Layout layout;
  if (!read_layout(bytes, layout) || !pixels_allowed(layout.width, layout.height, max_pixels)) {
    return {};
  }
  const std::uint64_t size = bytes.size();
  const std::uint64_t data_offset = read_u32(bytes, 10);
  // Keeps both subtractions from data_offset and size below from wrapping.
  if (data_offset < layout.palette_offset || data_offset > size) {
    return {};
  }
  // Rows are padded to four bytes; the last one may lack its padding. The
  // pixel cap keeps these products far from wrapping.
  const std::uint64_t row_bytes = (layout.width * std::uint64_t(layout.bits) + 7) / 8;
  // A 24-bit row of 3 pixels takes 9 bytes and a stride of 12, so two rows need 12 + 9 = 21 bytes.
  const std::uint64_t stride = (row_bytes + 3) / 4 * 4;
  // This bounds each input read in the pixel loop. It also comes before the allocation, so a short
  // file cannot claim a large picture. The height is at least 1 by now.
  if (stride * (layout.height - 1) + row_bytes > size - data_offset) {
    return {};
  }

  // The palette ends where the pixels start, whatever the header claims.
  std::uint64_t palette_entries = 0;
  if (layout.bits <= 8) {
    const std::uint64_t most = std::uint64_t{1} << layout.bits;
    palette_entries = layout.colours_used == 0 ? most : std::min(layout.colours_used, most);
    // With the palette at 54 and pixels at 118, four-byte entries leave room for 16 colours, even
    // if the header claims 256.
    palette_entries = std::min(palette_entries,
                               (data_offset - layout.palette_offset) / layout.palette_entry_size);
  }

  Channel channels[4];
  if (layout.bits == 16 || layout.bits == 32) {
    static constexpr std::uint32_t masks16[4] = {0x7c00, 0x03e0, 0x001f, 0};
    static constexpr std::uint32_t masks32[4] = {0xff0000, 0x00ff00, 0x0000ff, 0};
    // Without masks in the file, 16-bit pixels are 5-5-5 with the top bit ignored. The zero alpha
    // mask makes these pixels opaque through `absent`.
    const std::uint32_t* masks = layout.has_masks ? layout.masks
                                 : layout.bits == 16 ? masks16
                                                     : masks32;
    for (int i = 0; i < 4; ++i) {
      if (!make_channel(masks[i], layout.bits, channels[i])) {
        return {};
      }
    }
  }

  const auto* base = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::uint8_t* palette = base + layout.palette_offset;
  const std::size_t width = layout.width;
  const std::size_t height = layout.height;
  Picture picture;
  picture.rgba.resize(width * height * 4);
  for (std::size_t y = 0; y < height; ++y) {
    // Output rows run top to bottom. In a bottom-up file of height 3, output row 0 therefore reads
    // stored row 2.
    const std::uint8_t* in = base + data_offset + (layout.top_down ? y : height - 1 - y) * stride;
    std::uint8_t* out = picture.rgba.data() + y * width * 4;
    for (std::size_t x = 0; x < width; ++x, out += 4) {
      switch (layout.bits) {
        case 1:
        case 4:
        case 8: {
          const std::size_t bit = x * std::size_t(layout.bits);
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8 and
          // shifts byte 1 by 4; x = 3 shifts the same byte by 0.
          const auto shift = static_cast<unsigned>(8 - layout.bits - static_cast<int>(bit % 8));
          const std::size_t index = (in[bit / 8] >> shift) & ((1u << layout.bits) - 1);
          if (index >= palette_entries) {
            return {};  // past the colours the file holds
          }
          const std::uint8_t* entry = palette + index * layout.palette_entry_size;
          // Palette entries, like 24-bit pixels, are stored blue, green, red.
          out[0] = entry[2];
          out[1] = entry[1];
          out[2] = entry[0];
          out[3] = 255;
          break;
        }
        case 24:
          out[0] = in[x * 3 + 2];
          out[1] = in[x * 3 + 1];
          out[2] = in[x * 3];
          out[3] = 255;
          break;
        default: {
          const std::uint8_t* at = in + x * std::size_t(layout.bits / 8);
          const std::uint32_t pixel = layout.bits == 16 ? le16(at) : le32(at);
          // A missing colour channel reads as 0, but missing alpha as 255, so the pixel stays
          // visible.
          out[0] = channels[0].value(pixel, 0);
          out[1] = channels[1].value(pixel, 0);
          out[2] = channels[2].value(pixel, 0);
          out[3] = channels[3].value(pixel, 255);
          break;
        }
      }
    }
  }
  // Both fit an int because pixels_allowed refuses anything above INT_MAX.
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  return picture;
}

}  // namespace tp::platform::picture_detail
