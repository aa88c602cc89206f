#include "toolkit/picture_box.h"

#include <QIODevice>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <new>

namespace tp::platform::qt {

namespace {

const char* reader_format(PictureFormat format) {
  switch (format) {
    case PictureFormat::png:
      return "png";
    case PictureFormat::jpeg:
      return "jpeg";
    case PictureFormat::gif:
      return "gif";
    case PictureFormat::bmp:
      return "bmp";
    case PictureFormat::none:
      break;
  }
  return nullptr;
}

// The bytes as a device that notes whether a reader asked for more than
// there is. The toolkit's readers show whatever part of a cut picture they
// got; a picture shown half gray or half missing is worse than none.
class ByteDevice final : public QIODevice {
 public:
  // `exact`: the reader asks for exactly what it needs, so any short answer
  // means the picture was cut (the BMP reader).
  ByteDevice(std::string_view bytes, bool exact) : bytes_(bytes), exact_(exact) { open(ReadOnly | Unbuffered); }
  bool isSequential() const override { return false; }
  qint64 size() const override { return static_cast<qint64>(bytes_.size()); }
  // Reset once the size is known: telling it may read on to the end (the GIF
  // reader walks every frame for it).
  void forget_ends() { short_ = false; }
  // A reader asked for bytes past the end. Readers that fill a buffer ask for
  // more than is left as a matter of course: for them only asking once
  // nothing is left counts.
  bool ran_short() const { return short_; }

 protected:
  qint64 readData(char* data, qint64 max) override {
    const auto at = static_cast<std::size_t>(pos());
    const std::size_t left = at < bytes_.size() ? bytes_.size() - at : 0;
    if (max > 0 && (left == 0 || (exact_ && static_cast<std::uint64_t>(max) > left))) short_ = true;
    const std::size_t count = std::min(left, static_cast<std::size_t>(std::max<qint64>(max, 0)));
    if (count > 0) std::memcpy(data, bytes_.data() + at, count);
    return static_cast<qint64>(count);
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  std::string_view bytes_;
  bool exact_;
  bool short_ = false;
};

// Progressive JPEG has about ten scans; thousands of tiny ones make a small
// file take minutes to decode. Each scan starts with an SOS marker (FF DA),
// which the coded data never holds (a coded FF is followed by 00).
constexpr std::size_t max_jpeg_scans = 100;

bool too_many_scans(std::string_view bytes) {
  std::size_t scans = 0;
  for (std::size_t at = bytes.find("\xff\xda"); at != std::string_view::npos;
       at = bytes.find("\xff\xda", at + 2)) {
    if (++scans > max_jpeg_scans) return true;
  }
  return false;
}

Picture to_picture(const QImage& image) {
  Picture out{image.width(), image.height(), {}};
  const auto row = static_cast<std::size_t>(out.width) * 4u;
  out.rgba.resize(row * static_cast<std::size_t>(out.height));
  for (int y = 0; y < out.height; ++y) {
    std::memcpy(out.rgba.data() + static_cast<std::size_t>(y) * row, image.constScanLine(y), row);
  }
  return out;
}

Picture read_image(std::string_view bytes, std::size_t max_pixels) {
  // Only the four formats the site serves reach a reader, each by its own
  // handler: the leading bytes choose it, never a name or a guess.
  const PictureFormat kind = picture_format(bytes);
  const char* format = reader_format(kind);
  if (format == nullptr || (kind == PictureFormat::jpeg && too_many_scans(bytes))) {
    return {};
  }
  const auto within_cap = [max_pixels](QSize size) {
    return !size.isEmpty() &&
           static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) <= max_pixels;
  };
  ByteDevice device(bytes, kind == PictureFormat::bmp);
  QImageReader reader(&device, format);
  reader.setAutoDetectImageFormat(false);
  // The reader's own cap, in whole megabytes, holds for a handler that
  // reports no size (or a size it does not use, as for a BMP stored top
  // down); the exact pixel cap is checked on the picture read as well.
  // (0 would mean no cap at all.)
  reader.setAllocationLimit(std::max(1, static_cast<int>((max_pixels * 4 + (1u << 20) - 1) >> 20)));
  const QSize size = reader.size();
  if (size.isValid() && !within_cap(size)) {
    return {};
  }
  device.forget_ends();
  QImage image;
  if (!reader.read(&image) || device.ran_short() || !within_cap(image.size())) {
    return {};
  }
  // Straight alpha, four bytes a pixel, whatever the file stored.
  return to_picture(image.convertToFormat(QImage::Format_RGBA8888));
}

}  // namespace

Picture read_picture(std::string_view bytes, std::size_t max_pixels) {
  // A failed allocation of a picture within the cap is one more picture we
  // cannot show, not a reason to end the program.
  try {
    return read_image(bytes, max_pixels);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

PictureBox::PictureBox(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
}

Picture fit_picture(Picture picture, QSize bounds) {
  if (!picture.decoded()) {
    picture = read_picture(picture.encoded);
  }
  if (picture.empty() || bounds.isEmpty() ||
      (picture.width <= bounds.width() && picture.height <= bounds.height())) {
    return picture;
  }
  const QImage source(picture.rgba.data(), picture.width, picture.height, picture.width * 4,
                      QImage::Format_RGBA8888);
  return to_picture(source.scaled(bounds, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_RGBA8888));
}

bool PictureBox::set_picture_bytes(const QByteArray& bytes) {
  set_picture(read_picture(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
  return has_picture();
}

void PictureBox::set_picture(const Picture& picture) {
  if (!picture.decoded() && !picture.encoded.empty()) {
    // Nothing prepared it off this thread: read it here.
    set_picture(read_picture(picture.encoded));
    return;
  }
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
  setPixmap(QPixmap::fromImage(picture_.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

}  // namespace tp::platform::qt
