#include "platform/picture/picture_formats.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>

namespace tp::platform::picture_detail {

namespace {

struct Source {
  std::string_view bytes;
  std::size_t offset = 0;
};

int read_source(GifFileType* gif, GifByteType* out, int length) {
  auto* source = static_cast<Source*>(gif->UserData);
  if (length <= 0) {
    return 0;
  }
  const std::size_t count =
      std::min(static_cast<std::size_t>(length), source->bytes.size() - source->offset);
  std::memcpy(out, source->bytes.data() + source->offset, count);
  source->offset += count;
  return static_cast<int>(count);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// The Graphic Control Extension before the first image gives its transparent
// index; every other extension is skipped block by block.
bool read_extension(GifFileType* gif, int& transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
    return false;
  }
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
    GraphicsControlBlock control{};
    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
      transparent = control.TransparentColor;
    }
  }
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
      return false;
    }
  }
  return true;
}

Picture read_first_image(GifFileType* gif, int transparent, std::size_t max_pixels) {
  if (DGifGetImageHeader(gif) == GIF_ERROR) {
    return {};
  }
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (colours == nullptr || colours->Colors == nullptr || frame.Width <= 0 || frame.Height <= 0) {
    return {};
  }
  // A first frame that does not fit the logical screen (or a screen of size
  // zero) gets a canvas of its own size, as browsers draw it; a smaller one
  // sits at its offset and is clipped to the screen.
  int width = gif->SWidth;
  int height = gif->SHeight;
  int left = frame.Left;
  int top = frame.Top;
  if (frame.Width > width || frame.Height > height) {
    width = frame.Width;
    height = frame.Height;
    left = 0;
    top = 0;
  }
  if (!pixels_allowed(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                      max_pixels)) {
    return {};
  }
  Picture picture;
  picture.rgba.resize(std::size_t(width) * std::size_t(height) * 4);  // transparent
  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));

  // Interlaced rows come in four passes: every 8th from 0, every 8th from 4,
  // every 4th from 2, every 2nd from 1.
  static constexpr int interlaced_start[] = {0, 4, 2, 1};
  static constexpr int interlaced_step[] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? interlaced_start[pass] : 0;
    const int step = frame.Interlace ? interlaced_step[pass] : 1;
    for (int y = start; y < frame.Height; y += step) {
      if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
        return {};
      }
      // Rows and columns past the canvas are read but not drawn.
      const int row = top + y;
      std::uint8_t* out =
          row < height ? picture.rgba.data() + std::size_t(row) * std::size_t(width) * 4 : nullptr;
      for (int x = 0; x < frame.Width; ++x) {
        const int index = line[static_cast<std::size_t>(x)];
        if (index == transparent) {
          continue;
        }
        // An index past the colour map is a broken file, not a colour.
        if (index >= colours->ColorCount) {
          return {};
        }
        if (out == nullptr || left + x >= width) {
          continue;
        }
        const GifColorType& colour = colours->Colors[index];
        std::uint8_t* pixel = out + std::size_t(left + x) * 4;
        pixel[0] = colour.Red;
        pixel[1] = colour.Green;
        pixel[2] = colour.Blue;
        pixel[3] = 255;
      }
    }
  }
  picture.width = width;
  picture.height = height;
  return picture;
}

}  // namespace

Picture decode_gif(std::string_view bytes, std::size_t max_pixels) {
  Source source{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, read_source, &error));
  if (!gif) {
    return {};
  }
  int transparent = NO_TRANSPARENT_COLOR;
  // Only records up to the first image are read: the frames after it are
  // never decoded, however many an animation holds.
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
      return {};
    }
    switch (type) {
      case EXTENSION_RECORD_TYPE:
        if (!read_extension(gif.get(), transparent)) {
          return {};
        }
        break;
      case IMAGE_DESC_RECORD_TYPE:
        return read_first_image(gif.get(), transparent, max_pixels);
      default:
        return {};
    }
  }
}

}  // namespace tp::platform::picture_detail
