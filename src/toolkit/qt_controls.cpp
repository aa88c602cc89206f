/*
 * Builds a window's widgets from a table of rows and then serves operations that address them by
 * name. The constructor creates each widget, applies its geometry and flags, and files it in a
 * name map; almost every later call looks the name up there and casts the result to the widget
 * type it needs. An unknown name or a control of the wrong kind is not an error: setters do
 * nothing and getters return a neutral value such as an empty string, false, 0 or -1. Text in the
 * tables is UTF-8, while text passed through the operations is GBK, converted here on the way in
 * and out. List operations go on to the list view's model.
 */
#include "toolkit/qt_controls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "toolkit/gbk_qstring.h"
#include "toolkit/item_list_model.h"
#include "toolkit/item_list_view.h"
#include "toolkit/line_edit.h"
#include "toolkit/link_label.h"
#include "toolkit/part_status_bar.h"
#include "toolkit/picture_box.h"

namespace tp::platform::qt {
namespace {

using window_table::ControlKind;

// Makes the widget for one row as a child of `parent`, which owns it from then on. A null result
// means the kind is not made here, and the constructor then turns to its factory.
QWidget* create(const window_table::ControlRow& row, const window_table::WindowTable& window,
                QWidget* parent) {
  const QString text = QString::fromUtf8(row.text);
  switch (row.kind) {
    case ControlKind::group_box:
      return new QGroupBox(text, parent);
    case ControlKind::label: {
      // Texts from the site are shown as they are, never as markup.
      auto* label = new QLabel(parent);
      label->setTextFormat(Qt::PlainText);
      label->setText(text);
      return label;
    }
    case ControlKind::link_label: {
      auto* label = new LinkLabel(parent);
      label->setTextFormat(Qt::PlainText);
      label->setText(text);
      return label;
    }
    case ControlKind::edit:
    case ControlKind::password_edit: {
      auto* edit = new LineEdit(text, parent);
      if (row.kind == ControlKind::password_edit) {
        edit->setEchoMode(QLineEdit::Password);
        // The style sheet takes the mask character as a Unicode number; 42 is the asterisk.
        edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
      }
      return edit;
    }
    case ControlKind::integer_edit: {
      // Number fields are as narrow as three or four digits of the layout's
      // font; without the edit's inner margins, and a pixel smaller, four
      // digits ("1000") fit a 24-pixel field whole.
      auto* edit = new IntegerLineEdit(text, parent);
      edit->setTextMargins(-1, 0, -4, 0);
      QFont font = edit->font();
      font.setPixelSize(11);
      edit->setFont(font);
      return edit;
    }
    case ControlKind::button:
      return new QPushButton(text, parent);
    case ControlKind::radio:
      return new QRadioButton(text, parent);
    case ControlKind::check_box:
      return new QCheckBox(text, parent);
    case ControlKind::combo: {
      auto* combo = new QComboBox(parent);
      combo->setEditable(false);
      // One entry per line of the row's text: "A\nB" gives two entries. Empty parts are kept, so
      // an empty text still gives one blank entry and index 0 exists.
      combo->addItems(text.split(u'\n'));
      combo->setCurrentIndex(0);
      return combo;
    }
    case ControlKind::picture:
      return new PictureBox(parent);
    case ControlKind::list_view:
      return new ItemListView(window.list_columns, parent);
    case ControlKind::status_bar:
      return new PartStatusBar(window.status_parts, parent);
    case ControlKind::browser:
      break;  // created by the window that hosts it
  }
  return nullptr;
}

}  // namespace

// Rows are handled in table order, and the accessible names come in a second pass, once all
// controls exist, so a name may be taken from a control in any row.
QtControls::QtControls(QWidget* window, const window_table::WindowTable& table, const Factory& factory) {
  window->setWindowTitle(QString::fromUtf8(table.caption));
  for (const auto& row : table.controls) {
    // A parent is found only if its row came earlier and produced a widget; otherwise the control
    // lands on the window itself. Its position is relative to the parent, so a control at x 10
    // meant for a group box at x 100 would then sit at x 10 of the window, not 110.
    QWidget* parent = row.parent != nullptr ? widget(row.parent) : window;
    if (parent == nullptr) parent = window;
    QWidget* w = create(row, table, parent);
    if (w == nullptr && factory) w = factory(row, parent);
    // A row that neither side made is left out of the map, so later operations on its name find
    // nothing.
    if (w == nullptr) continue;
    w->setObjectName(QString::fromUtf8(row.name));
    w->setGeometry(row.x, row.y, row.width, row.height);
    if (row.flags & window_table::checked) {
      if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        // Qt ignores setChecked on a button that is not checkable, and a push button is not by
        // default, so this must come first.
        button->setCheckable(true);
        button->setChecked(true);
      }
    }
    if (row.flags & window_table::disabled) w->setEnabled(false);
    // Hiding a child explicitly makes it stay hidden when the window is shown later. The other
    // controls need no call, since they appear together with their parent.
    if (row.flags & window_table::hidden) w->setVisible(false);
    // The map only borrows the pointers: the widgets belong to their Qt parents, so lookups hold
    // good only while the window's widgets live.
    widgets_.emplace(row.name, w);
    // The cast needs no check, because a row of this kind always gets its widget from create().
    if (row.kind == ControlKind::status_bar) status_bar_ = static_cast<PartStatusBar*>(w);
  }
  for (const auto& row : table.accessible_names) {
    if (row.from != nullptr) {
      name_after(row.control, row.from);
    } else if (QWidget* w = widget(row.control)) {
      w->setAccessibleName(QString::fromUtf8(row.text));
    }
  }
}

void QtControls::name_after(std::string_view control, std::string_view from) {
  QWidget* target = widget(control);
  QWidget* source = widget(from);
  if (target == nullptr || source == nullptr) return;
  // Runs of spaces (the gaps the edit boxes sit in) read as one pause.
  if (auto* combo = qobject_cast<QComboBox*>(source)) {
    target->setAccessibleName(combo->currentText().simplified());
    // With `target` as the connection's context, Qt drops the connection when either widget is
    // destroyed, so the captured pointer is not used after that.
    QObject::connect(combo, &QComboBox::currentTextChanged, target,
                     [target](const QString& text) { target->setAccessibleName(text.simplified()); });
  } else if (auto* label = qobject_cast<QLabel*>(source)) {
    target->setAccessibleName(label->text().simplified());
    // Assistive tools on Linux read the label through this relation (a combo
    // box there is named by its current text).
    label->setBuddy(target);
  } else if (auto* button = qobject_cast<QAbstractButton*>(source)) {
    target->setAccessibleName(button->text().simplified());
  }
}

// Copies the box sizes into the returned function, which therefore touches no widget when it runs.
// Sizes are those at the time of this call; a box resized later needs a new preparer.
PicturePreparer QtControls::picture_preparer() const {
  std::unordered_map<std::string, QSize> boxes;
  for (const auto& [name, w] : widgets_) {
    if (qobject_cast<PictureBox*>(w) != nullptr) boxes.emplace(name, w->size());
  }
  return [boxes = std::move(boxes)](std::string_view name, Picture picture) {
    auto it = boxes.find(std::string(name));
    // A name that is no picture box gets its picture back unchanged, still encoded if it came so.
    // For a 100 by 80 box the bounds below are 200 by 160, so a 400 by 400 picture shrinks to 160
    // by 160.
    if (it == boxes.end()) return picture;
    // Twice the box's size keeps the picture sharp on a screen of twice the density.
    return fit_picture(std::move(picture), it->second * 2);
  };
}

Picture QtControls::prepare_picture(std::string_view name, Picture picture) {
  return picture_preparer()(name, std::move(picture));
}

QWidget* QtControls::widget(std::string_view name) const {
  auto it = widgets_.find(name);
  return it == widgets_.end() ? nullptr : it->second;
}

ItemListView* QtControls::list(std::string_view name) const {
  return qobject_cast<ItemListView*>(widget(name));
}

// The casts give null for a null widget, so an unknown name falls through to the empty string, as
// does a kind not listed here.
std::string QtControls::text(std::string_view name) {
  QWidget* w = widget(name);
  if (auto* label = qobject_cast<QLabel*>(w)) return to_gbk(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return to_gbk(button->text());
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return to_gbk(edit->text());
  if (auto* group = qobject_cast<QGroupBox*>(w)) return to_gbk(group->title());
  if (auto* combo = qobject_cast<QComboBox*>(w)) return to_gbk(combo->currentText());
  return {};
}

// Combo boxes can be read by text() but are not changed here. A label keeps the plain text format
// it was created with, so tags in a new text show literally.
void QtControls::set_text(std::string_view name, const std::string& text) {
  QWidget* w = widget(name);
  const QString value = from_gbk(text);
  if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(value);
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(value);
  } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
    group->setTitle(value);
  }
}

bool QtControls::checked(std::string_view name) {
  auto* button = qobject_cast<QAbstractButton*>(widget(name));
  return button != nullptr && button->isChecked();
}

// -1 stands both for a name that is no combo box and for a combo box with nothing selected.
int QtControls::combo_index(std::string_view name) {
  auto* combo = qobject_cast<QComboBox*>(widget(name));
  return combo != nullptr ? combo->currentIndex() : -1;
}

bool QtControls::enabled(std::string_view name) {
  // The control's own state: a disabled group box greys its children in Qt,
  // but does not change what they report.
  QWidget* w = widget(name);
  // Qt sets this attribute only when the widget itself is disabled; isEnabled() would also be
  // false under a disabled parent.
  return w != nullptr && !w->testAttribute(Qt::WA_ForceDisabled);
}

void QtControls::set_enabled(std::string_view name, bool on) {
  if (QWidget* w = widget(name)) w->setEnabled(on);
}

bool QtControls::visible(std::string_view name) {
  // The control's own flag: a window not yet shown does not hide its controls.
  QWidget* w = widget(name);
  return w != nullptr && !w->isHidden();
}

void QtControls::set_visible(std::string_view name, bool on) {
  if (QWidget* w = widget(name)) w->setVisible(on);
}

// Decodes on the calling thread, at the picture's full size; bytes that cannot be read empty the
// box. Pictures already prepared come in through set_picture_pixels().
void QtControls::set_picture(std::string_view name, const std::string& bytes) {
  if (auto* box = qobject_cast<PictureBox*>(widget(name))) {
    box->set_picture_bytes(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  }
}

void QtControls::set_picture_pixels(std::string_view name, const Picture& picture) {
  if (auto* box = qobject_cast<PictureBox*>(widget(name))) box->set_picture(picture);
}

int QtControls::row_count(std::string_view name) {
  auto* view = list(name);
  return view != nullptr ? view->items()->size() : 0;
}

int QtControls::append_row(std::string_view name) {
  auto* view = list(name);
  return view != nullptr ? view->items()->append_row() : -1;
}

std::string QtControls::cell(std::string_view name, int row, int column) {
  auto* view = list(name);
  return view != nullptr ? view->items()->cell(row, column) : std::string();
}

void QtControls::set_cell(std::string_view name, int row, int column, std::string_view text) {
  if (auto* view = list(name)) view->items()->set_cell(row, column, text);
}

bool QtControls::row_checked(std::string_view name, int row) {
  auto* view = list(name);
  return view != nullptr && view->items()->row_checked(row);
}

void QtControls::set_row_checked(std::string_view name, int row, bool on) {
  if (auto* view = list(name)) view->items()->set_row_checked(row, on);
}

// -1 when nothing is selected. Qt's selectedRows() counts a row only if all its columns are
// selected.
int QtControls::selected_row(std::string_view name) {
  auto* view = list(name);
  if (view == nullptr || view->selectionModel() == nullptr) return -1;
  const auto rows = view->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void QtControls::clear_rows(std::string_view name) {
  if (auto* view = list(name)) view->items()->clear();
}

int QtControls::column_width(std::string_view name, int column) {
  auto* view = list(name);
  if (view == nullptr || column < 0 || column >= view->items()->columnCount()) return 0;
  return view->columnWidth(column);
}

// Columns outside the model are ignored, and a negative width is raised to 0: -5 becomes 0.
void QtControls::set_column_width(std::string_view name, int column, int width) {
  auto* view = list(name);
  if (view == nullptr || column < 0 || column >= view->items()->columnCount()) return;
  view->setColumnWidth(column, std::max(width, 0));
}

void QtControls::set_cell_tip(std::string_view name, int row, int column, std::string_view text) {
  if (auto* view = list(name)) view->items()->set_tip(row, column, text);
}

void QtControls::set_row_muted(std::string_view name, int row, bool on) {
  if (auto* view = list(name)) view->items()->set_muted(row, on);
}

void QtControls::set_status(int part, const std::string& text) {
  if (status_bar_ == nullptr) return;
  if (QLabel* label = status_bar_->part(part)) label->setText(from_gbk(text));
}

// Runs `ops` at once. Everything here belongs to the window's thread, so no other control
// operation or repaint comes between its steps unless `ops` itself runs the event loop.
void QtControls::atomically(const std::function<void(Controls&)>& ops) { ops(*this); }

}  // namespace tp::platform::qt
