/*
 * Builds PNG, JPEG, GIF and BMP files in memory from small shape structs and returns each as a
 * string of file bytes. PNG, JPEG and GIF go through libpng, libjpeg and giflib; BMP files and
 * single PNG chunks are put together by hand, which lets callers write header fields that
 * contradict the pixels. The libpng and giflib callbacks append to a string local to the encoder
 * that is running, so no state outlives a call. A fault reported through fixture_fault aborts the
 * process, so the encoders have no error result to check.
 */
#include "picture_fixtures.h"

#include <cstdlib>
#include <cstring>

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

namespace tp::picture_fixtures {

namespace {

// A fixture the encoders refuse is a fault in the test itself.
[[noreturn]] void fixture_fault(const char* what) {
  std::fprintf(stderr, "picture fixture: %s\n", what);
  std::abort();
}

void put_be32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>(value >> shift & 0xff));
  }
}

// Negative values arrive cast to unsigned, so a height of -2 goes out in four bytes as FE FF FF
// FF, the two's complement form BMP expects. Bytes above the requested count are dropped.
void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>(value >> (8 * i) & 0xff));
  }
}

void png_append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

// Nothing is buffered here, but the function must exist: given a null flush callback, libpng falls
// back to one that treats the io pointer as a FILE.
void png_flush(png_structp) {}

// libpng requires that an error handler does not return. Aborting meets that, so encode_png needs
// no setjmp.
[[noreturn]] void png_fault(png_structp, png_const_charp message) { fixture_fault(message); }

// giflib takes any count other than the requested length as a write error, so the full length is
// returned.
int gif_append(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data),
                                                   static_cast<std::size_t>(length));
  return length;
}

// An empty list gives null, which giflib takes as no colour map. Otherwise the map holds its own
// copy of the entries and the caller must free it.
ColorMapObject* gif_colour_map(const std::vector<Rgb>& colours) {
  if (colours.empty()) {
    return nullptr;
  }
  std::vector<GifColorType> entries;
  for (const Rgb& c : colours) {
    entries.push_back(GifColorType{c[0], c[1], c[2]});
  }
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(entries.size()), entries.data());
  if (map == nullptr) {
    fixture_fault("GIF colour map size is not a power of two");
  }
  return map;
}

}  // namespace

const std::string png_signature("\x89PNG\r\n\x1a\n", 8);

std::string encode_png(const PngShape& shape) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fault, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, png_append, png_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(shape.width),
               static_cast<png_uint_32>(shape.height), shape.bit_depth, shape.colour_type,
               shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (const Rgb& c : shape.palette) {
    palette.push_back(png_color{c[0], c[1], c[2]});
  }
  if (!palette.empty()) {
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  }
  // Entry i is the alpha of palette colour i. The list may be shorter than the palette; colours
  // beyond it are opaque.
  if (!shape.palette_alpha.empty()) {
    png_set_tRNS(png, info, shape.palette_alpha.data(), static_cast<int>(shape.palette_alpha.size()),
                 nullptr);
  }
  png_write_info(png, info);
  // The row size comes from the data, so packed depths need no special case: 24 bytes over 2 rows
  // give 12 a row. The samples must hold equal whole rows, and height must not be zero.
  const std::size_t stride = shape.samples.size() / static_cast<std::size_t>(shape.height);
  std::vector<png_bytep> rows;
  for (int y = 0; y < shape.height; ++y) {
    rows.push_back(const_cast<png_bytep>(shape.samples.data()) + static_cast<std::size_t>(y) * stride);
  }
  // Takes the whole picture at once and makes all seven Adam7 passes itself when interlacing is
  // set.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The length field counts the data alone, while the CRC covers type and data. An empty IEND is
// therefore 12 bytes: a zero length, the type and the CRC.
std::string png_chunk(std::string_view type, std::string_view data) {
  std::string out;
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body.append(data);
  out += body;
  put_be32(out, static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  return out;
}

std::string png_ihdr(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type) {
  std::string data;
  put_be32(data, width);
  put_be32(data, height);
  data.push_back(static_cast<char>(bit_depth));
  data.push_back(static_cast<char>(colour_type));
  data.append(3, '\0');  // compression, filter, interlace
  return png_chunk("IHDR", data);
}

std::string encode_jpeg(const JpegShape& shape) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);  // exits on a fault: only for fixtures we control
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the memory itself and may replace it as it grows. The
  // pointer and size are final only after jpeg_finish_compress, and the caller frees the buffer.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(shape.width);
  info.image_height = static_cast<JDIMENSION>(shape.height);
  info.input_components = shape.components;
  info.in_color_space = shape.input_space;
  // Reads the input colour space and component count set above, and resets the other parameters,
  // so every choice below has to follow it.
  jpeg_set_defaults(&info);
  if (shape.file_space != JCS_UNKNOWN) {
    jpeg_set_colorspace(&info, shape.file_space);
  }
  // Choosing the colour space also sets this flag, so the override comes after it.
  if (shape.file_space == JCS_CMYK || shape.file_space == JCS_YCCK) {
    info.write_Adobe_marker = shape.adobe_marker ? TRUE : FALSE;
  }
  jpeg_set_quality(&info, shape.quality, TRUE);
  if (shape.progressive) {
    jpeg_simple_progression(&info);
  }
  // Replaces any script made by jpeg_simple_progression. libjpeg keeps only the pointer, so the
  // shape must outlive the compression.
  if (!shape.scans.empty()) {
    info.scan_info = shape.scans.data();
    info.num_scans = static_cast<int>(shape.scans.size());
  }
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.components);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(shape.samples.data()) + info.next_scanline * stride;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

std::string with_jpeg_size(std::string jpeg, std::uint16_t width, std::uint16_t height) {
  // Starts after the two SOI bytes and stops at the first match; the bound keeps i + 8 inside the
  // string. Only the declared size changes: 60000 is 0xEA60 and is stored as EA 60, high byte
  // first.
  for (std::size_t i = 2; i + 9 <= jpeg.size(); ++i) {
    const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
    if (static_cast<unsigned char>(jpeg[i]) == 0xff && (marker == 0xc0 || marker == 0xc2)) {
      // FF Cx, length (2), precision (1), height (2), width (2)
      jpeg[i + 5] = static_cast<char>(height >> 8);
      jpeg[i + 6] = static_cast<char>(height & 0xff);
      jpeg[i + 7] = static_cast<char>(width >> 8);
      jpeg[i + 8] = static_cast<char>(width & 0xff);
      return jpeg;
    }
  }
  fixture_fault("no frame header in JPEG");
}

std::string encode_gif(const GifShape& shape) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gif_append, &error);
  if (gif == nullptr) {
    fixture_fault("EGifOpen");
  }
  // Graphic control extensions belong to GIF89a. The version is written with the screen
  // descriptor, so it is chosen first.
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = gif_colour_map(shape.colours);
  if (EGifPutScreenDesc(gif, shape.screen_width, shape.screen_height, 8, 0, global) == GIF_ERROR) {
    fixture_fault("EGifPutScreenDesc");
  }
  // giflib has made its own copy, and freeing null is harmless.
  GifFreeMapObject(global);
  for (const GifFrame& frame : shape.frames) {
    // The extension applies to the image that follows, so it precedes the image descriptor.
    if (frame.transparent >= 0) {
      GraphicsControlBlock control{};
      control.TransparentColor = frame.transparent;
      GifByteType extension[4];
      EGifGCBToExtension(&control, extension);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
    }
    ColorMapObject* local = gif_colour_map(frame.colours);
    if (EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced,
                         local) == GIF_ERROR) {
      fixture_fault("EGifPutImageDesc");
    }
    GifFreeMapObject(local);
    // The encoder takes rows in the order they are stored.
    std::vector<int> order;
    // For 11 rows the four passes give 0 8, then 4, then 2 6 10, then 1 3 5 7 9.
    if (frame.interlaced) {
      for (int pass = 0; pass < 4; ++pass) {
        static constexpr int start[] = {0, 4, 2, 1};
        static constexpr int step[] = {8, 8, 4, 2};
        for (int y = start[pass]; y < frame.height; y += step[pass]) {
          order.push_back(y);
        }
      }
    } else {
      for (int y = 0; y < frame.height; ++y) {
        order.push_back(y);
      }
    }
    for (int y : order) {
      // EGifPutLine wants a writable row, so it gets a copy and the shape stays untouched.
      std::vector<GifPixelType> line(frame.indices.begin() + y * frame.width,
                                     frame.indices.begin() + (y + 1) * frame.width);
      if (EGifPutLine(gif, line.data(), frame.width) == GIF_ERROR) {
        fixture_fault("EGifPutLine");
      }
    }
  }
  // Writes the trailer and frees the encoder, so the string is complete only from here on.
  if (EGifCloseFile(gif, &error) == GIF_ERROR) {
    fixture_fault("EGifCloseFile");
  }
  return out;
}

std::string build_bmp(const BmpShape& shape) {
  const bool core = shape.header_size == 12;
  const std::size_t entry_size = core ? 3 : 4;
  const std::size_t masks_after = shape.header_size == 40 ? shape.masks.size() * 4 : 0;
  // File header, info header, masks and palette add up: a 40-byte header with three palette
  // colours puts the pixels at 14 + 40 + 0 + 12 = 66.
  const std::size_t pixels_at =
      14 + shape.header_size + masks_after + shape.palette.size() * entry_size;

  std::string pixels;
  for (std::size_t i = 0; i < shape.rows.size(); ++i) {
    pixels.append(reinterpret_cast<const char*>(shape.rows[i].data()), shape.rows[i].size());
    if (shape.pad_last_row || i + 1 < shape.rows.size()) {
      // Rows are padded to a multiple of four: 9 bytes gain 3, while 12 gain none because of the
      // outer remainder.
      pixels.append((4 - shape.rows[i].size() % 4) % 4, '\0');
    }
  }

  std::string out = "BM";
  put_le(out, static_cast<std::uint32_t>(pixels_at + pixels.size()), 4);
  put_le(out, 0, 4);
  // An override changes only this field; the pixels stay where they were.
  put_le(out, static_cast<std::uint32_t>(shape.data_offset >= 0 ? std::size_t(shape.data_offset) : pixels_at), 4);
  put_le(out, shape.header_size, 4);
  if (core) {
    put_le(out, static_cast<std::uint32_t>(shape.width), 2);
    put_le(out, static_cast<std::uint32_t>(shape.height), 2);
    put_le(out, 1, 2);
    put_le(out, shape.bits, 2);
  } else {
    put_le(out, static_cast<std::uint32_t>(shape.width), 4);
    put_le(out, static_cast<std::uint32_t>(shape.height), 4);
    put_le(out, 1, 2);
    put_le(out, shape.bits, 2);
    put_le(out, shape.compression, 4);
    put_le(out, static_cast<std::uint32_t>(pixels.size()), 4);
    put_le(out, 2835, 4);  // 72 dpi
    put_le(out, 2835, 4);
    put_le(out, shape.colours_used, 4);
    put_le(out, 0, 4);
    std::string rest;  // the later versions' fields, masks first
    if (shape.header_size > 40) {
      for (std::uint32_t mask : shape.masks) {
        put_le(rest, mask, 4);
      }
      // Fills the header to its declared size: at 124 bytes the rest is 84, so four masks take 16
      // and 68 zeros follow.
      rest.resize(shape.header_size - 40, '\0');
    }
    out += rest;
    // Here the masks follow the header rather than belong to it, yet land at the same file offset,
    // 54.
    if (shape.header_size == 40) {
      for (std::uint32_t mask : shape.masks) {
        put_le(out, mask, 4);
      }
    }
  }
  // Entries are stored blue, green, red, with a fourth zero byte except after the 12-byte header,
  // matching entry_size above.
  for (const Rgb& c : shape.palette) {
    out.push_back(static_cast<char>(c[2]));
    out.push_back(static_cast<char>(c[1]));
    out.push_back(static_cast<char>(c[0]));
    if (!core) {
      out.push_back('\0');
    }
  }
  return out + pixels;
}

}  // namespace tp::picture_fixtures
