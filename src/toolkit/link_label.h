// A label that works as a link.
#pragma once

#include <QLabel>

namespace tp::platform::qt {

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

}  // namespace tp::platform::qt
