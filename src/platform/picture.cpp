/*
 * Recognises a picture by its leading bytes and keeps known kinds still encoded.
 */
#include "platform/picture.h"

namespace tp::platform {

PictureFormat picture_format(std::string_view bytes) {
  if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) {
    return PictureFormat::png;
  }
  if (bytes.starts_with("\xff\xd8\xff")) {
    return PictureFormat::jpeg;
  }
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) {
    return PictureFormat::gif;
  }
  if (bytes.starts_with("BM")) {
    return PictureFormat::bmp;
  }
  return PictureFormat::none;
}

Picture received_picture(std::string_view bytes) {
  Picture picture;
  // A match proves only the signature, not a readable picture; width and height stay 0, so
  // decoded() is false.
  if (picture_format(bytes) != PictureFormat::none) {
    picture.encoded.assign(bytes);
  }
  return picture;
}

}  // namespace tp::platform
