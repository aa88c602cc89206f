#include "toolkit/app_style.h"

#include <QApplication>
#include <QFont>
#include <QProxyStyle>
#include <QStyleOptionComplex>

namespace tp::platform::qt {
namespace {

// The laid-out combo boxes are narrow ("全部" in 48 pixels): their text may
// run into the empty space left of the arrow.
class LayoutStyle final : public QProxyStyle {
 public:
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override {
    QRect rect = QProxyStyle::subControlRect(control, option, sub, widget);
    if (control == CC_ComboBox && sub == SC_ComboBoxEditField) rect.adjust(-1, 0, 6, 0);
    return rect;
  }
};

}  // namespace

void apply_app_style(QApplication& app) {
  // The window tables were laid out for a 12-pixel CJK font whose Latin
  // glyphs (the space among them) are half as wide as a Chinese one; the
  // edit boxes sit in gaps of spaces in their captions, so that matters.
  QFont font(QStringLiteral("Noto Sans Mono CJK SC"));
  font.setPixelSize(12);
  font.setStyleHint(QFont::TypeWriter);
  app.setFont(font);
  app.setStyle(new LayoutStyle);
  // Small classic controls: tight edit boxes, titles on the group's frame line.
  app.setStyleSheet(QStringLiteral(
      "QLineEdit { padding: 0px; border: 1px solid #8a8a8a; background: white; }"
      "QLineEdit:disabled { background: #f0f0f0; }"
      "QGroupBox { border: 1px solid #c8c8c8; border-radius: 2px; margin-top: 6px; }"
      "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
      "  left: 6px; padding: 0px 2px; }"
      // The list's columns fill it: the last one's grid line is its right
      // edge, so no horizontal scroll bar comes up for a frame line.
      "QTableView { border: 1px solid #8a8a8a; border-right: none; }"));
}

}  // namespace tp::platform::qt
