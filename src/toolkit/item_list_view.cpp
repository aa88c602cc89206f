#include "toolkit/item_list_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <vector>

#include "toolkit/item_list_model.h"

namespace tp::platform::qt {

namespace {

// The row header is never shown; its size hint would otherwise measure row
// labels on every layout of a list with thousands of rows.
class HiddenRowHeader final : public QHeaderView {
 public:
  explicit HiddenRowHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}
  QSize sizeHint() const override { return {0, 0}; }
};

}  // namespace

ItemListView::ItemListView(std::span<const window_table::ColumnRow> columns, QWidget* parent)
    : QTableView(parent), model_(new ItemListModel(columns, this)) {
  setVerticalHeader(new HiddenRowHeader(this));
  setModel(model_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setSortingEnabled(false);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(18);
  QHeaderView* header = horizontalHeader();
  header->setSectionsClickable(false);
  header->setSectionsMovable(false);
  header->setHighlightSections(false);
  header->setMinimumSectionSize(0);
  header->setStretchLastSection(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    setColumnWidth(static_cast<int>(i), columns[i].width);
  }
  // The columns fill the view without a scroll bar; once one is needed, the
  // columns that can give up its width do, before the last is cut off. Rows
  // of any height, in any font: the bar shows when they no longer fit.
  std::vector<window_table::ColumnRow> narrowing(columns.begin(), columns.end());
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this, narrowing](int, int max) {
    if (max <= 0) return;
    for (std::size_t i = 0; i < narrowing.size(); ++i) {
      const int col = static_cast<int>(i);
      if (narrowing[i].narrow_width > 0 && columnWidth(col) == narrowing[i].width) {
        setColumnWidth(col, narrowing[i].narrow_width);
      }
    }
  });
}

void ItemListView::mousePressEvent(QMouseEvent* event) {
  left_pressed_ = event->button() == Qt::LeftButton;
  QTableView::mousePressEvent(event);
}

void ItemListView::mouseReleaseEvent(QMouseEvent* event) {
  // After the view has updated selection and check state, so the handler
  // sees the row the click chose.
  QTableView::mouseReleaseEvent(event);
  if (left_pressed_ && event->button() == Qt::LeftButton) {
    left_pressed_ = false;
    emit leftClicked();
  }
}

void ItemListView::keyPressEvent(QKeyEvent* event) {
  const bool toggle = (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) &&
                      event->modifiers() == Qt::NoModifier;
  const QModelIndex current = currentIndex();
  if (toggle && current.isValid()) {
    // The check box is in the first cell; the row is what the member sees as current.
    const QModelIndex box = model_->index(current.row(), 0);
    const bool on = box.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    model_->setData(box, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

}  // namespace tp::platform::qt
