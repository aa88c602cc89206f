#include "toolkit/line_edit.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>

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

}  // namespace tp::platform::qt
