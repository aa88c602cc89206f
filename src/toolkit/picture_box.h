// The detail panel's picture: read by the toolkit's image reader, shown
// scaled to fit.
#pragma once

#include <QImage>
#include <QLabel>
#include <QSize>

#include <cstddef>
#include <string_view>

#include "platform/picture.h"

namespace tp::platform::qt {

// The first frame of the PNG, JPEG, GIF or BMP picture in `bytes` as RGBA
// pixels; an empty Picture for anything else. The bytes come from the
// network: any content is safe, and a picture of more than `max_pixels`
// pixels is refused before its pixels are allocated. QImageReader is
// reentrant: any thread.
Picture read_picture(std::string_view bytes, std::size_t max_pixels = max_picture_pixels);

// The picture, read first if it is still encoded, scaled down smoothly to
// fit within `bounds`; one that already fits comes back as it is. Any thread.
Picture fit_picture(Picture picture, QSize bounds);

// Shows a picture given as encoded bytes (PNG, JPEG, GIF, BMP), scaled to fit.
class PictureBox final : public QLabel {
  Q_OBJECT
 public:
  explicit PictureBox(QWidget* parent = nullptr);
  // False when the bytes are no picture it can read; the box is then empty.
  bool set_picture_bytes(const QByteArray& bytes);
  // Shows a picture (read here if it is still encoded); an empty or
  // unreadable picture clears the box.
  void set_picture(const Picture& picture);
  bool has_picture() const { return !picture_.isNull(); }
  QSize picture_size() const { return picture_.size(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  QImage picture_;
};

}  // namespace tp::platform::qt
