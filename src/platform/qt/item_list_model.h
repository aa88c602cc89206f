/*
 * Holds table rows as raw byte strings with one tick per row, which views reach through the
 * overridden Qt model functions and program code through row and column indexes, with the column
 * layout read from a span given at construction.
 */
#pragma once

#include <QAbstractTableModel>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "platform/window_spec.h"

namespace tp::platform::qt {

// Rows of the trial list. Cells keep their GBK bytes exactly as written and
// are converted only when a row is painted.
class ItemListModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ItemListModel(std::span<const window_spec::ColumnSpec> columns, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  int append_row();
  const std::string& cell(int row, int column) const;
  void set_cell(int row, int column, const std::string& text);
  bool row_checked(int row) const;
  void set_row_checked(int row, bool on);
  void clear();

 private:
  bool valid(int row, int column) const;
  // Only a view of the caller's array, so that array has to outlive the model.
  std::span<const window_spec::ColumnSpec> columns_;
  struct Row {
    std::vector<std::string> cells;
    // One tick for the whole row, kept apart from the cell texts; a new row starts unticked.
    bool checked = false;
  };
  std::vector<Row> rows_;
};

}  // namespace tp::platform::qt
