#include "platform/qt/app_style.h"

#include <QApplication>
#include <QFont>

namespace tp::platform::qt {

void apply_app_style(QApplication& app) {
  // The window tables were laid out for a 12-pixel CJK font whose Latin
  // glyphs (the space among them) are half as wide as a Chinese one; the
  // edit boxes sit in gaps of spaces in their captions, so that matters.
  QFont font(QStringLiteral("Noto Sans Mono CJK SC"));
  font.setPixelSize(12);
  font.setStyleHint(QFont::TypeWriter);
  app.setFont(font);
  // Small classic controls: tight edit boxes, titles on the group's frame line.
  app.setStyleSheet(QStringLiteral(
      "QLineEdit { padding: 0px; border: 1px solid #8a8a8a; background: white; }"
      "QLineEdit:disabled { background: #f0f0f0; }"
      "QGroupBox { border: 1px solid #c8c8c8; border-radius: 2px; margin-top: 6px; }"
      "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
      "  left: 6px; padding: 0px 2px; }"));
}

}  // namespace tp::platform::qt
