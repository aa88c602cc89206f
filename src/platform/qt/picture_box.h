// The detail panel's picture: decoded pixels shown scaled to fit.
#pragma once

#include <QImage>
#include <QLabel>
#include <QSize>

#include "platform/picture/picture_decode.h"

namespace tp::platform::qt {

// The picture scaled down, smoothly, to fit within `bounds`; a picture that
// already fits comes back as it is. QImage is reentrant: any thread.
Picture fit_picture(Picture picture, QSize bounds);

// Shows a picture given as encoded bytes (PNG, JPEG, GIF, BMP), scaled to fit.
class PictureBox final : public QLabel {
  Q_OBJECT
 public:
  explicit PictureBox(QWidget* parent = nullptr);
  // False when the bytes are no picture it can read; the box is then empty.
  bool set_picture_bytes(const QByteArray& bytes);
  // Shows decoded pixels; an empty picture clears the box.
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
