#include "platform/qt/app_style.h"

#include <QApplication>
#include <QFont>

namespace tp::platform::qt {

void apply_app_style(QApplication& app) {
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPixelSize(12);
  font.setStyleHint(QFont::SansSerif);
  app.setFont(font);
}

}  // namespace tp::platform::qt
