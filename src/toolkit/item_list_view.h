// The trial list's view.
#pragma once

#include <QTableView>
#include <span>

#include "controls/window_table.h"

namespace tp::platform::qt {

class ItemListModel;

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

}  // namespace tp::platform::qt
