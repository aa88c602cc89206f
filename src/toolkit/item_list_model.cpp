/*
 * Stores the list's rows and serves them to a Qt view, which learns of appended rows later than
 * the code that writes them. append_row stores a row and starts a one-shot timer; announce_rows,
 * run by that timer or called directly, then raises announced_ to the stored count. Until then the
 * setters change a row without a signal, because the view has no such index yet, and the view
 * reads the row's latest state once it is announced. Rows leave only through clear, which resets
 * the whole model.
 */
#include "toolkit/item_list_model.h"

#include <QGuiApplication>
#include <QPalette>

#include "controls/controls.h"
#include "toolkit/gbk_qstring.h"

namespace tp::platform::qt {
namespace {

// Tooltips take a text that looks like markup for markup; as escaped rich
// text the site's words show exactly as they are. Rich text wraps at a
// narrow width, so a short one is kept on one line.
QString plain_tip(const std::string& utf8) {
  const QString text = QString::fromStdString(utf8);
  // Counted in UTF-16 units before escaping, so "&" counts as one although it becomes "&amp;".
  const bool short_text = text.size() <= 48;
  return QLatin1String(short_text ? "<p style='white-space:nowrap'>" : "<p>") + text.toHtmlEscaped() +
         QLatin1String("</p>");
}

}  // namespace

ItemListModel::ItemListModel(std::span<const window_table::ColumnRow> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(columns) {
  announce_.setSingleShot(true);
  announce_.setInterval(100);
  connect(&announce_, &QTimer::timeout, this, &ItemListModel::announce_rows);
}

// Announced rows, not stored ones: Qt expects the count to change only between the begin and end
// calls of an insert or a reset. A valid parent is a cell, and cells of a table have no children.
int ItemListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : announced_; }

void ItemListModel::announce_rows() {
  announce_.stop();
  if (announced_ >= size()) return;
  // Both ends are inclusive: with 3 rows announced and 5 stored, rows 3 to 4 are inserted.
  beginInsertRows({}, announced_, size() - 1);
  announced_ = size();
  endInsertRows();
}

int ItemListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

// Checks against the stored rows, so a row can be valid here before shown() is true for it.
bool ItemListModel::valid(int row, int column) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) && column >= 0 &&
         column < static_cast<int>(columns_.size());
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !shown(index.row()) || !valid(index.row(), index.column())) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return from_gbk(row.cells[static_cast<std::size_t>(index.column())]);
    case Qt::CheckStateRole:
      if (index.column() == 0) return row.checked ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::ToolTipRole: {
      const auto at = static_cast<std::size_t>(index.column());
      // tips may be shorter than the column count; a missing or empty entry falls back to the
      // row's tip.
      const std::string& tip = at < row.tips.size() && !row.tips[at].empty() ? row.tips[at] : row.row_tip;
      if (tip.empty()) return {};
      return plain_tip(tip);
    }
    case Qt::ForegroundRole:
      // Read at paint time, so it follows a change of theme.
      if (row.muted) return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
      return {};
    case Qt::TextAlignmentRole: {
      const bool right = columns_[static_cast<std::size_t>(index.column())].align == window_table::Align::right;
      return QVariant::fromValue(Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft));
    }
    default:
      return {};
  }
}

bool ItemListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only the member's click on a row's check box comes through here.
  if (role != Qt::CheckStateRole || index.column() != 0 || !shown(index.row()) || !valid(index.row(), 0)) {
    return false;
  }
  // Emits dataChanged itself, as the row is shown. A value other than Qt::Checked, partially
  // checked included, unticks the row.
  set_row_checked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

Qt::ItemFlags ItemListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns_.size())) {
    return {};
  }
  const auto& column = columns_[static_cast<std::size_t>(section)];
  if (role == Qt::DisplayRole) return QString::fromUtf8(column.title);
  if (role == Qt::TextAlignmentRole) {
    return QVariant::fromValue(Qt::AlignVCenter |
                               (column.align == window_table::Align::right ? Qt::AlignRight : Qt::AlignLeft));
  }
  return {};
}

int ItemListModel::append_row() {
  const int row = size();
  // One cell per column from the start, so a column that passes valid() is always within cells.
  rows_.push_back(Row{std::vector<std::string>(columns_.size()), false, {}, {}, false});
  // A running timer is not restarted, or a steady stream of appends would keep postponing the
  // announcement. Rows added at 0, 30 and 90 ms all appear at about 100 ms.
  if (!announce_.isActive()) announce_.start();
  return row;
}

// The reference points into rows_, so it must not be kept across append_row, which may move the
// rows, or clear.
const std::string& ItemListModel::cell(int row, int column) const {
  static const std::string empty;
  if (!valid(row, column)) return empty;
  return rows_[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(column)];
}

void ItemListModel::set_cell(int row, int column, std::string_view text) {
  if (!valid(row, column)) return;
  rows_[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(column)].assign(text);
  if (!shown(row)) return;
  const QModelIndex at = index(row, column);
  emit dataChanged(at, at, {Qt::DisplayRole});
}

bool ItemListModel::row_checked(int row) const {
  return valid(row, 0) && rows_[static_cast<std::size_t>(row)].checked;
}

void ItemListModel::set_row_checked(int row, bool on) {
  if (!valid(row, 0)) return;
  rows_[static_cast<std::size_t>(row)].checked = on;
  if (!shown(row)) return;
  const QModelIndex at = index(row, 0);
  emit dataChanged(at, at, {Qt::CheckStateRole});
}

void ItemListModel::changed(int row, int first, int last, QList<int> roles) {
  if (!shown(row)) return;
  emit dataChanged(index(row, first), index(row, last), roles);
}

void ItemListModel::set_tip(int row, int column, std::string_view text) {
  const int last = static_cast<int>(columns_.size()) - 1;
  if (column == Controls::whole_row && valid(row, 0)) {
    rows_[static_cast<std::size_t>(row)].row_tip.assign(text);
    changed(row, 0, last, {Qt::ToolTipRole});
    return;
  }
  if (!valid(row, column)) return;
  auto& tips = rows_[static_cast<std::size_t>(row)].tips;
  // Grows only as far as needed: a first tip for column 2 makes three entries, the first two
  // empty.
  if (tips.size() <= static_cast<std::size_t>(column)) tips.resize(static_cast<std::size_t>(column) + 1);
  tips[static_cast<std::size_t>(column)].assign(text);
  changed(row, column, column, {Qt::ToolTipRole});
}

void ItemListModel::set_muted(int row, bool on) {
  if (!valid(row, 0)) return;
  rows_[static_cast<std::size_t>(row)].muted = on;
  changed(row, 0, static_cast<int>(columns_.size()) - 1, {Qt::ForegroundRole});
}

void ItemListModel::clear() {
  beginResetModel();
  rows_.clear();
  // Must drop to 0 together with the rows, within the reset; otherwise rowCount would report rows
  // that are gone and shown() would accept new ones not yet announced.
  announced_ = 0;
  announce_.stop();
  endResetModel();
}

}  // namespace tp::platform::qt
