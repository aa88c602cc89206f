/*
 * Builds a row of labels from a table of parts and hands them out by their index in that table.
 */
#include "toolkit/part_status_bar.h"

namespace tp::platform::qt {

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
    // Any negative width gets stretch 1 instead, so several such parts would share the spare room.
    if (entry.width >= 0) {
      label->setFixedWidth(entry.width);
      addWidget(label);
    } else {
      addWidget(label, 1);
    }
    labels_.push_back(label);
  }
}

// The bar owns the label as its parent; an index out of range gives nullptr.
QLabel* PartStatusBar::part(int index) const {
  if (index < 0 || index >= part_count()) return nullptr;
  return labels_[static_cast<std::size_t>(index)];
}

}  // namespace tp::platform::qt
