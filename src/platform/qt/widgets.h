// The few widgets that need behaviour beyond stock Qt.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableView>
#include <QWidget>
#include <span>
#include <vector>

#include "platform/picture/picture_decode.h"
#include "platform/window_table.h"

namespace tp::platform::qt {

class ItemListModel;

// Reports the loss of the input focus, which the window's handlers use:
// only when the member leaves the field, not while a popup (its own context
// menu among them) or another window holds the keyboard for a moment.
class LineEdit : public QLineEdit {
  Q_OBJECT
 public:
  using QLineEdit::QLineEdit;
 signals:
  void focusLost();

 protected:
  void focusOutEvent(QFocusEvent* event) override;
};

// Of what the user types, only digits and '-' get in; pasted text is not
// filtered (as with the classic number-only edit style).
class IntegerLineEdit final : public LineEdit {
  Q_OBJECT
 public:
  using LineEdit::LineEdit;
  static bool accepts_typed(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
};

// A label that reacts to a press of the left mouse button, or of Return,
// Enter or Space once it has the keyboard focus.
class LinkLabel final : public QLabel {
  Q_OBJECT
 public:
  explicit LinkLabel(QWidget* parent = nullptr);
 signals:
  void pressed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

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

// Report-style list with a check box per row; Space ticks or unticks the
// current row whichever cell of it is current.
class ItemListView final : public QTableView {
  Q_OBJECT
 public:
  ItemListView(std::span<const window_table::ColumnRow> columns, QWidget* parent = nullptr);
  ItemListModel* items() const { return model_; }
 signals:
  // A left click anywhere in the list: a row, its check box, or empty space.
  void leftClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ItemListModel* model_;
  bool left_pressed_ = false;
};

// Status bar of fixed-width parts; the last part of width -1 takes the rest.
// A real status bar, so assistive tools announce it as one.
class PartStatusBar final : public QStatusBar {
  Q_OBJECT
 public:
  PartStatusBar(std::span<const window_table::StatusPartRow> parts, QWidget* parent = nullptr);
  int part_count() const { return static_cast<int>(labels_.size()); }
  QLabel* part(int index) const;

 private:
  std::vector<QLabel*> labels_;
};

}  // namespace tp::platform::qt
