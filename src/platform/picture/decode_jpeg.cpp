#include "platform/picture/picture_formats.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h uses FILE and size_t without including them
#include <new>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace tp::platform::picture_detail {

namespace {

// Real progressive pictures have about ten scans; thousands of tiny ones are
// a known way to make a small file take minutes.
constexpr int max_scans = 100;

// libjpeg reports faults through these hooks; `manager` comes first so the
// pointer libjpeg hands back is also a pointer to the whole struct.
struct ErrorHooks {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void fail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorHooks*>(info->err)->jump, 1);
}

// A stream that ends before its end-of-image marker is refused, not shown:
// libjpeg would pad the missing part with gray and carry on. Stopping at the
// warning also keeps a tiny file that declares a large picture cheap. Other
// warnings (corrupt data inside a complete stream) are tolerated as viewers do.
void on_message(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) {
    fail(info);
  }
}

void no_output(j_common_ptr) {}

void limit_scans(j_common_ptr info) {
  if (info->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > max_scans) {
    fail(info);
  }
}

// Adobe writes CMYK inverted (APP14 marker); others write it plain.
void cmyk_to_rgba(std::uint8_t* pixels, std::size_t count, bool inverted) {
  for (std::size_t i = 0; i < count; ++i, pixels += 4) {
    unsigned c = pixels[0], m = pixels[1], y = pixels[2], k = pixels[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    pixels[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
    pixels[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    pixels[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    pixels[3] = 255;
  }
}

// Everything that may be live across the longjmp (the libjpeg state, the
// picture) belongs to the caller; this frame holds only trivial locals, none
// of them read after a jump.
bool read_jpeg(jpeg_decompress_struct& info, ErrorHooks& hooks, jpeg_progress_mgr& progress,
               std::string_view bytes, std::size_t max_pixels, Picture& picture) {
  info.err = jpeg_std_error(&hooks.manager);
  hooks.manager.error_exit = fail;
  hooks.manager.emit_message = on_message;
  hooks.manager.output_message = no_output;
  if (setjmp(hooks.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  progress.progress_monitor = limit_scans;
  info.progress = &progress;
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
      !pixels_allowed(info.image_width, info.image_height, max_pixels)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
      info.out_color_space = JCS_EXT_RGBA;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      // Four bytes a pixel as well, turned into RGBA in place below.
      info.out_color_space = JCS_CMYK;
      break;
    default:
      jpeg_destroy_decompress(&info);
      return false;
  }
  const std::size_t stride = std::size_t{info.image_width} * 4;
  bool allocated = true;
  try {
    picture.rgba.resize(stride * info.image_height);
  } catch (const std::bad_alloc&) {
    allocated = false;
  }
  if (!allocated) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_start_decompress(&info);
  if (info.output_width != info.image_width || info.output_height != info.image_height ||
      info.output_components != 4) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Several rows a call let libjpeg-turbo upsample into them directly
  // instead of through its spare row.
  constexpr int batch = 16;
  JSAMPROW rows[batch];
  while (info.output_scanline < info.output_height) {
    const JDIMENSION first = info.output_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(batch, info.output_height - first);
    for (JDIMENSION i = 0; i < count; ++i) {
      rows[i] = picture.rgba.data() + (first + i) * stride;
    }
    if (jpeg_read_scanlines(&info, rows, count) == 0) {
      jpeg_destroy_decompress(&info);
      return false;
    }
  }
  jpeg_finish_decompress(&info);
  if (info.out_color_space == JCS_CMYK) {
    cmyk_to_rgba(picture.rgba.data(), picture.rgba.size() / 4, info.saw_Adobe_marker);
  }
  picture.width = static_cast<int>(info.image_width);
  picture.height = static_cast<int>(info.image_height);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

Picture decode_jpeg(std::string_view bytes, std::size_t max_pixels) {
  // Zeroed so that a jump out of jpeg_create_decompress finds nothing to free.
  jpeg_decompress_struct info{};
  ErrorHooks hooks{};
  jpeg_progress_mgr progress{};
  Picture picture;
  if (!read_jpeg(info, hooks, progress, bytes, max_pixels, picture)) {
    return {};
  }
  return picture;
}

}  // namespace tp::platform::picture_detail
