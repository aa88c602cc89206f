#include "toolkit/link_label.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace tp::platform::qt {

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

}  // namespace tp::platform::qt
