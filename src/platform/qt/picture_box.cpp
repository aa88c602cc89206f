/*
 * Scales decoded RGBA pictures, either once into a new pixel buffer or repeatedly for display in a
 * label. The label keeps its own full-size copy, and both a new picture and a resize lead to
 * refresh(), which redraws from that copy. An empty picture ends as a null image and a cleared
 * label.
 */
#include "platform/qt/picture_box.h"

#include <cstring>

namespace tp::platform::qt {

PictureBox::PictureBox(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
}

Picture fit_picture(Picture picture, QSize bounds) {
  if (picture.empty() || bounds.isEmpty() ||
      (picture.width <= bounds.width() && picture.height <= bounds.height())) {
    return picture;
  }
  // Wraps the pixels without copying; picture stays alive until the scaling is done.
  const QImage source(picture.rgba.data(), picture.width, picture.height, picture.width * 4,
                      QImage::Format_RGBA8888);
  const QImage scaled = source.scaled(bounds, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGBA8888);
  // Keeping the aspect ratio, 800x600 in bounds of 400x400 becomes 400x300, which takes 480000
  // bytes.
  Picture out{scaled.width(), scaled.height(), {}};
  out.rgba.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4u);
  for (int y = 0; y < out.height; ++y) {
    // Copied row by row, so the result is tightly packed whatever the image's own line length.
    std::memcpy(out.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) * 4u,
                scaled.constScanLine(y), static_cast<std::size_t>(out.width) * 4u);
  }
  return out;
}

bool PictureBox::set_picture_bytes(const QByteArray& bytes) {
  // The format is told by the leading bytes, not by any name.
  set_picture(decode_picture(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
  return has_picture();
}

void PictureBox::set_picture(const Picture& picture) {
  if (picture.empty()) {
    picture_ = QImage();
  } else {
    // Copied: the pixels belong to the caller.
    picture_ = QImage(picture.rgba.data(), picture.width, picture.height, picture.width * 4,
                      QImage::Format_RGBA8888)
                   .copy();
  }
  refresh();
}

void PictureBox::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  refresh();
}

void PictureBox::refresh() {
  if (picture_.isNull()) {
    clear();
    return;
  }
  // Scaled from the kept original, so repeated resizing loses no detail. Small pictures are
  // enlarged too: 100x50 in a 300x300 box shows as 300x150.
  setPixmap(QPixmap::fromImage(picture_.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

}  // namespace tp::platform::qt
