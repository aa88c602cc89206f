#pragma once

// The decoders behind decode_picture, one per format. Each gets bytes that
// start with its signature and returns an empty Picture on any fault.

#include "platform/picture/picture_decode.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tp::platform::picture_detail {

// Whether a width x height picture may be decoded: both positive, at most
// `max_pixels` pixels, and its RGBA bytes addressable.
bool pixels_allowed(std::uint64_t width, std::uint64_t height, std::size_t max_pixels);

Picture decode_png(std::string_view bytes, std::size_t max_pixels);
Picture decode_jpeg(std::string_view bytes, std::size_t max_pixels);
Picture decode_gif(std::string_view bytes, std::size_t max_pixels);
Picture decode_bmp(std::string_view bytes, std::size_t max_pixels);

}  // namespace tp::platform::picture_detail
