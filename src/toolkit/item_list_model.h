#pragma once

#include <QAbstractTableModel>
#include <QTimer>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "controls/window_table.h"

namespace tp::platform::qt {

// Rows of the trial list. Cells keep their GBK bytes exactly as written and
// are converted only when a row is painted.
//
// The control operations see every row at once. The view learns of appended
// rows in batches, about ten times a second: a worker appends one row per
// marshalled operation, and a view that laid itself out after each of them
// would keep the window thread busy.
class ItemListModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ItemListModel(std::span<const window_table::ColumnRow> columns, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  int append_row();
  int size() const { return static_cast<int>(rows_.size()); }
  // Tells the view about rows appended since the last time.
  void announce_rows();
  const std::string& cell(int row, int column) const;
  void set_cell(int row, int column, std::string_view text);
  bool row_checked(int row) const;
  void set_row_checked(int row, bool on);
  // A cell's tooltip, GBK; `column` Controls::whole_row for the row's, shown over every
  // cell without one of its own.
  void set_tip(int row, int column, std::string_view text);
  void set_muted(int row, bool on);
  void clear();

 private:
  bool valid(int row, int column) const;
  bool shown(int row) const { return row < announced_; }
  std::span<const window_table::ColumnRow> columns_;
  struct Row {
    std::vector<std::string> cells;
    bool checked = false;
    std::vector<std::string> tips;  // of the cells that have one, by column
    std::string row_tip;
    bool muted = false;
  };
  void changed(int row, int first, int last, QList<int> roles);
  std::vector<Row> rows_;
  int announced_ = 0;  // rows the view knows of
  QTimer announce_;
};

}  // namespace tp::platform::qt
