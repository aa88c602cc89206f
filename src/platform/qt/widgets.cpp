#include "platform/qt/widgets.h"

#include <QFocusEvent>
#include <cstring>
#include <QHeaderView>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/qt/item_list_model.h"

namespace tp::platform::qt {

void LineEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // A popup hands the focus back when it closes, and a window that is
  // switched away from gives it back to this field when it returns: in
  // neither case has the member left the field (think of pasting from the
  // context menu, or copying a number from another window to paste here).
  const Qt::FocusReason reason = event->reason();
  if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) return;
  emit focusLost();
}

bool IntegerLineEdit::accepts_typed(const QString& text) {
  for (QChar c : text) {
    if (!((c >= u'0' && c <= u'9') || c == u'-')) return false;
  }
  return true;
}

void IntegerLineEdit::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  // Shortcuts (paste among them) and editing keys carry no printable text or
  // a control modifier; only printable typing is filtered.
  const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (!shortcut && !typed.isEmpty() && typed.at(0).isPrint() && !accepts_typed(typed)) {
    event->accept();
    return;
  }
  LineEdit::keyPressEvent(event);
}

void IntegerLineEdit::inputMethodEvent(QInputMethodEvent* event) {
  if (!event->commitString().isEmpty() && !accepts_typed(event->commitString())) {
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    LineEdit::inputMethodEvent(&filtered);
    return;
  }
  LineEdit::inputMethodEvent(event);
}

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
  setCursor(Qt::PointingHandCursor);
  // Reached by Tab; a click opens it without taking the focus, as before.
  setFocusPolicy(Qt::TabFocus);
  // A light ground shows where the keyboard focus is; a label draws no focus frame.
  setStyleSheet(QStringLiteral("QLabel { color: #0645ad; text-decoration: underline; }"
                               "QLabel:focus { background: #dce6f8; }"));
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
  QLabel::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) emit pressed();
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        event->accept();
        emit pressed();
        return;
      }
      break;
    default:
      break;
  }
  QLabel::keyPressEvent(event);
}

PictureBox::PictureBox(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
}

Picture fit_picture(Picture picture, QSize bounds) {
  if (picture.empty() || bounds.isEmpty() ||
      (picture.width <= bounds.width() && picture.height <= bounds.height())) {
    return picture;
  }
  const QImage source(picture.rgba.data(), picture.width, picture.height, picture.width * 4,
                      QImage::Format_RGBA8888);
  const QImage scaled = source.scaled(bounds, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGBA8888);
  Picture out{scaled.width(), scaled.height(), {}};
  out.rgba.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4u);
  for (int y = 0; y < out.height; ++y) {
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
  setPixmap(QPixmap::fromImage(picture_.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

namespace {

// The row header is never shown; its size hint would otherwise measure row
// labels on every layout of a list with thousands of rows.
class HiddenRowHeader final : public QHeaderView {
 public:
  explicit HiddenRowHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}
  QSize sizeHint() const override { return {0, 0}; }
};

}  // namespace

ItemListView::ItemListView(std::span<const window_table::ColumnRow> columns, QWidget* parent)
    : QTableView(parent), model_(new ItemListModel(columns, this)) {
  setVerticalHeader(new HiddenRowHeader(this));
  setModel(model_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setSortingEnabled(false);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(18);
  QHeaderView* header = horizontalHeader();
  header->setSectionsClickable(false);
  header->setSectionsMovable(false);
  header->setHighlightSections(false);
  header->setMinimumSectionSize(0);
  header->setStretchLastSection(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    setColumnWidth(static_cast<int>(i), columns[i].width);
  }
}

void ItemListView::mousePressEvent(QMouseEvent* event) {
  left_pressed_ = event->button() == Qt::LeftButton;
  QTableView::mousePressEvent(event);
}

void ItemListView::mouseReleaseEvent(QMouseEvent* event) {
  // After the view has updated selection and check state, so the handler
  // sees the row the click chose.
  QTableView::mouseReleaseEvent(event);
  if (left_pressed_ && event->button() == Qt::LeftButton) {
    left_pressed_ = false;
    emit leftClicked();
  }
}

void ItemListView::keyPressEvent(QKeyEvent* event) {
  const bool toggle = (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) &&
                      event->modifiers() == Qt::NoModifier;
  const QModelIndex current = currentIndex();
  if (toggle && current.isValid()) {
    // The check box is in the first cell; the row is what the member sees as current.
    const QModelIndex box = model_->index(current.row(), 0);
    const bool on = box.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    model_->setData(box, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

PartStatusBar::PartStatusBar(std::span<const window_table::StatusPartRow> parts, QWidget* parent)
    : QStatusBar(parent) {
  // The window has a fixed size: nothing to grip.
  setSizeGripEnabled(false);
  for (const auto& entry : parts) {
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromUtf8(entry.text));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setIndent(2);
    if (entry.width >= 0) {
      label->setFixedWidth(entry.width);
      addWidget(label);
    } else {
      addWidget(label, 1);
    }
    labels_.push_back(label);
  }
}

QLabel* PartStatusBar::part(int index) const {
  if (index < 0 || index >= part_count()) return nullptr;
  return labels_[static_cast<std::size_t>(index)];
}

}  // namespace tp::platform::qt
