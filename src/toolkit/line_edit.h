// Edit boxes: one that reports the loss of the focus, and one for numbers.
#pragma once

#include <QLineEdit>

namespace tp::platform::qt {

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

}  // namespace tp::platform::qt
