// The main window's status bar.
#pragma once

#include <QLabel>
#include <QStatusBar>
#include <span>
#include <vector>

#include "controls/window_table.h"

namespace tp::platform::qt {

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
