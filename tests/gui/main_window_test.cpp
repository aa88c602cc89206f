#include "shell/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QTest>
#include <gtest/gtest.h>

#include "gui_support.h"
#include "window_fixture.h"
#include "toolkit/item_list_model.h"
#include "toolkit/item_list_view.h"
#include "toolkit/part_status_bar.h"
#include "shell/window_layout.h"
#include "site/site_settings.h"
#include "site/list_schema.h"
#include "codepage/gbk_literal.h"

namespace tp::shell {
namespace {

using testing::q;
using codepage::gbk;

using platform::Controls;

constexpr const char* list = names::item_list;

// Records the reasons of the focus-out events a widget receives.
struct FocusOutReasons : QObject {
  // Returning false passes each event on, so the widget still reacts to it as it would without the
  // filter.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FocusOut) seen.push_back(static_cast<QFocusEvent*>(event)->reason());
    return false;
  }
  std::vector<Qt::FocusReason> seen;
};

class MainWindowTest : public testing::MainWindowFixture {
 protected:

  // Goes through `window`, so it cannot be used once a test has set that to null, as the one that
  // closes the window does.
  Controls& c() { return window->controls(); }
  template <class W>
  W* w(const char* name) {
    // The cast gives null for a widget of another class as well as for a missing one. The failure
    // is recorded here, but null still goes back to the caller.
    auto* widget = qobject_cast<W*>(window->control(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  void lose_focus(const char* name, Qt::FocusReason reason = Qt::TabFocusReason) {
    // Sent straight to the widget, so its handler runs before this returns, whether or not the
    // widget really had the focus. That also lets a test pick any focus reason.
    QFocusEvent out(QEvent::FocusOut, reason);
    QCoreApplication::sendEvent(window->control(name), &out);
  }
  void add_rows(int n) {
    for (int i = 0; i < n; ++i) c().append_row(list);
  }

};

TEST_F(MainWindowTest, EveryControlOfTheTableIsCreatedAtItsPlaceWithItsState) {
  // The expectations come from the layout table itself, so a control added there is checked
  // without a change here.
  for (const ControlRow& row : main_window_table.controls) {
    SCOPED_TRACE(row.name);
    QWidget* widget = window->control(row.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->objectName(), q(row.name));
    EXPECT_EQ(widget->geometry(), QRect(row.x, row.y, row.width, row.height));
    // A row without a parent name sits directly on the window.
    QWidget* parent = row.parent ? window->control(row.parent) : window;
    EXPECT_EQ(widget->parentWidget(), parent);
    EXPECT_EQ(c().visible(row.name), !(row.flags & hidden));
    EXPECT_EQ(c().checked(row.name), bool(row.flags & checked));
    // The combos of 分组框1 start disabled even without the flag, except the one whose sort radio is
    // selected at the start. The kind is tested first because string_view cannot be built from a
    // null parent, which other rows may have.
    const bool sort_combo_disabled_at_creation =
        row.kind == ControlKind::combo && std::string_view(row.parent) == "分组框1" &&
        std::string_view(row.name) != "组合框_最新上线";
    EXPECT_EQ(c().enabled(row.name), !(row.flags & disabled) && !sort_combo_disabled_at_creation);
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      QStringList items;
      for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
      // A combo's text in the table is its items joined by line breaks, so three items are written
      // as one string with two breaks.
      EXPECT_EQ(items.join(u'\n'), q(row.text));
      EXPECT_EQ(c().combo_index(row.name), 0);
      EXPECT_FALSE(combo->isEditable());
    } else if (row.kind != ControlKind::list_view && row.kind != ControlKind::status_bar) {
      EXPECT_EQ(c().text(row.name), gbk(row.text));
    }
  }
}

TEST_F(MainWindowTest, WindowListAndStatusBarStartAsLaidOut) {
  EXPECT_EQ(window->windowTitle(), q("TrialPilot 1.0"));
  EXPECT_EQ(window->size(), QSize(677, 605));
  EXPECT_EQ(c().text(site::names::collect_button), gbk("开始采集"));
  EXPECT_EQ(c().text(site::names::interval_edit), "500");
  EXPECT_FALSE(c().enabled("分组框5"));
  EXPECT_FALSE(c().enabled(site::names::login_state_label));
  EXPECT_TRUE(c().enabled("组合框_最新上线"));
  EXPECT_FALSE(c().enabled("组合框_剩余份数"));
  EXPECT_FALSE(c().visible(site::names::item_address));
  EXPECT_EQ(w<QLineEdit>(site::names::password_edit)->echoMode(), QLineEdit::Password);

  auto* view = w<QTableView>(list);
  const struct {
    const char* title;
    // A width of 0 keeps a column in the model, where its cells can be read and written, without
    // showing it.
    int width;
    bool right;
  } columns[] = {{"ID", 50, false},       {"商品名称", 206, false}, {"试用份数", 60, true},
                 {"申请人数", 60, true},  {"是否包邮", 60, true},   {"商品ID", 0, false},
                 {"商品地址", 0, false},  {"申请状态", 60, false}};
  ASSERT_EQ(view->model()->columnCount(), 8);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(view->model()->headerData(i, Qt::Horizontal).toString(), q(columns[i].title));
    EXPECT_EQ(c().column_width(list, i), columns[i].width);
  }
  const int row = c().append_row(list);
  // Alignment is read through a model index, which is valid only once the model has announced the
  // row.
  ASSERT_TRUE(testing::wait_until([&] { return view->model()->rowCount() == 1; }));
  for (int i = 0; i < 8; ++i) {
    const auto align = view->model()->index(row, i).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    EXPECT_EQ(bool(align & Qt::AlignRight), columns[i].right) << i;
  }
  EXPECT_TRUE(view->showGrid());
  EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(view->selectionMode(), QAbstractItemView::SingleSelection);

  auto* bar = w<platform::qt::PartStatusBar>(site::names::status_bar);
  ASSERT_EQ(bar->part_count(), 3);
  EXPECT_EQ(bar->part(0)->text(), q("工作状态：待机中.."));
  EXPECT_EQ(bar->part(1)->text(), q("申请成功：0个"));
  EXPECT_EQ(bar->part(2)->text(), q("申请失败：0个"));
  EXPECT_EQ(bar->part(0)->width(), 200);
  EXPECT_EQ(bar->part(1)->width(), 150);
  // The parts are numbered 0 to 2, so 3 and -1 lie just beyond either end. These calls have to be
  // ignored without a crash.
  c().set_status(3, "x");
  c().set_status(-1, "x");
  c().set_status(2, gbk("申请失败：7个"));
  EXPECT_EQ(bar->part(2)->text(), q("申请失败：7个"));
}

// Rows are as high as the font makes them, so the scroll bar may come
// before the list holds the rows the collection narrows the name column
// after: the column then gives way as the bar appears, and the status
// column is never cut, with or without the bar.
TEST_F(MainWindowTest, TheStatusColumnStaysInViewAtEveryRowCount) {
  auto* view = w<QTableView>(list);
  QScrollBar* bar = view->verticalScrollBar();
  // The row count at which the scroll bar first showed, or 0 while it has not.
  int bar_from = 0;
  for (int rows = 1; rows <= 30; ++rows) {
    SCOPED_TRACE(rows);
    c().append_row(list);
    ASSERT_TRUE(testing::wait_until([&] { return view->model()->rowCount() == rows; }));
    QTest::qWait(20);  // the view lays itself out on a timer of its own
    // A cell's last pixel is the grid line; all before it must be in view.
    const int right = view->columnViewportPosition(site::column::outcome) + view->columnWidth(site::column::outcome) - 1;
    // With the initial widths the columns before this one take 50 + 206 + 60 + 60 + 60 = 436
    // pixels, so a status column 60 wide gives right = 436 + 60 - 1 = 495, and the viewport has to
    // be at least that wide.
    EXPECT_LE(right, view->viewport()->width());
    // Nor does a bar come up to scroll sideways, taking a row's height.
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
    if (bar->isVisible() && bar_from == 0) bar_from = rows;
    // The name column must change its width in the same step in which the bar appears, and not
    // before: narrowed late, it would push the status column under the bar.
    EXPECT_EQ(c().column_width(list, site::column::name),
              bar_from ? site::narrow_name_column_width : site::name_column_width);
  }
  EXPECT_GT(bar_from, 0) << "the scroll bar never appeared";
  // Cleared, the list keeps the narrower column, as after a long collection.
  c().clear_rows(list);
  QTest::qWait(20);
  EXPECT_EQ(c().column_width(list, site::column::name), site::narrow_name_column_width);
}

TEST_F(MainWindowTest, ListOperationsOnMissingRowsReadEmptyAndIgnoreWrites) {
  add_rows(2);
  c().set_cell(list, 1, site::column::outcome, gbk("申请成功"));
  c().set_row_checked(list, 1, true);
  EXPECT_EQ(c().cell(list, 1, site::column::outcome), gbk("申请成功"));
  EXPECT_TRUE(c().row_checked(list, 1));
  // With two rows these are one before the first, one past the last and one far beyond.
  for (int row : {-1, 2, 100}) {
    c().set_cell(list, row, site::column::number, "x");
    c().set_row_checked(list, row, true);
    EXPECT_EQ(c().cell(list, row, site::column::number), "");
    EXPECT_FALSE(c().row_checked(list, row));
  }
  // Columns run from 0 to count - 1, so this reads the first one past the end of a row that does
  // exist.
  EXPECT_EQ(c().cell(list, 0, site::column::count), "");
  EXPECT_EQ(c().row_count(list), 2);
  // Bytes come back exactly as written, whatever they are.
  const std::string odd = std::string("\xD6\xD0") + "a\xA1\xA1" + "b";
  // `odd` is put together from separate literals because a and b are hexadecimal digits: written
  // right after \xD0 or \xA1 they would be taken into the escape.
  c().set_cell(list, 0, site::column::name, odd);
  EXPECT_EQ(c().cell(list, 0, site::column::name), odd);
}

TEST_F(MainWindowTest, PageLimitAndIntervalAreClampedWhenTheyLoseTheFocus) {
  // Pages are held between 1 and 999, while the interval has only a lower bound of 100. The
  // leading number decides: "12abc" counts as 12 and is in range, so the text stays as typed,
  // while "abc" has no number and becomes 1. Full-width digits count too, so "１２３４" is 1234 and
  // becomes 999.
  const struct {
    const char* edit;
    const char* typed;
    const char* after;
  } cases[] = {
      {"编辑框_页数", "0", "1"},         {"编辑框_页数", "-5", "1"},
      {"编辑框_页数", "", "1"},          {"编辑框_页数", "1000", "999"},
      {"编辑框_页数", "5000", "999"},    {"编辑框_页数", "1", "1"},
      {"编辑框_页数", "999", "999"},     {"编辑框_页数", "12abc", "12abc"},
      {"编辑框_页数", "abc", "1"},       {"编辑框_页数", "５", "５"},
      {"编辑框_页数", "１２３４", "999"}, {"编辑框_间隔", "99", "100"},
      {"编辑框_间隔", "0", "100"},       {"编辑框_间隔", "-1", "100"},
      {"编辑框_间隔", "", "100"},        {"编辑框_间隔", "100", "100"},
      {"编辑框_间隔", "100000", "100000"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.edit) + " '" + k.typed + "'");
    // Setting the text from code goes past the filter on typed characters, which would never let
    // "abc" in.
    c().set_text(k.edit, gbk(k.typed));
    lose_focus(k.edit);
    EXPECT_EQ(c().text(k.edit), gbk(k.after));
  }
}

TEST_F(MainWindowTest, FocusMovingAwayTriggersTheClamp) {
  // setFocus() gives a widget the real focus only in the active window. This test covers the whole
  // path, where lose_focus() only sends the final event.
  window->activateWindow();
  auto* edit = w<QLineEdit>("编辑框_间隔");
  edit->setFocus();
  ASSERT_TRUE(testing::wait_until([&] { return edit->hasFocus(); }, 2000));
  // Set while the field has the focus, so the value can only be corrected by leaving the field.
  c().set_text("编辑框_间隔", "5");
  w<QLineEdit>("编辑框_页数")->setFocus();
  ASSERT_TRUE(testing::wait_until([&] { return c().text("编辑框_间隔") == "100"; }, 2000));
}

TEST_F(MainWindowTest, OnlyLeavingTheFieldClampsItNotAPopupOrAnotherWindow) {
  const struct {
    Qt::FocusReason reason;
    bool clamps;
  } cases[] = {
      {Qt::MouseFocusReason, true},     {Qt::TabFocusReason, true},
      {Qt::BacktabFocusReason, true},   {Qt::ShortcutFocusReason, true},
      {Qt::OtherFocusReason, true},     {Qt::PopupFocusReason, false},
      {Qt::ActiveWindowFocusReason, false},
  };
  const struct {
    const char* edit;
    const char* clamped;
  } edits[] = {{"编辑框_页数", "1"}, {"编辑框_间隔", "100"}};
  for (const auto& e : edits) {
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(e.edit) + " reason " + std::to_string(k.reason));
      // Empty is out of range for both fields, so a clamp is sure to show as "1" or "100", and
      // text that is still empty proves there was none.
      c().set_text(e.edit, "");
      lose_focus(e.edit, k.reason);
      EXPECT_EQ(c().text(e.edit), k.clamps ? e.clamped : "");
    }
  }
}

TEST_F(MainWindowTest, TheContextMenuOfAnEmptyFieldLeavesItEmptyForAPaste) {
  window->activateWindow();
  auto* edit = w<QLineEdit>("编辑框_页数");
  edit->setFocus();
  ASSERT_TRUE(testing::wait_until([&] { return edit->hasFocus(); }, 2000));
  c().set_text("编辑框_页数", "");

  FocusOutReasons reasons;
  edit->installEventFilter(&reasons);
  const QPoint at = edit->rect().center();
  // The edit pops its menu up without blocking, so sendEvent() returns and the test can go on
  // while the menu is open.
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, edit->mapToGlobal(at));
  QCoreApplication::sendEvent(edit, &menu);
  ASSERT_TRUE(testing::wait_until([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
  // Gives a clamp that was merely queued the time to happen before the text is checked.
  testing::pump();
  // The field did get its focus-out from the menu, and kept its text.
  EXPECT_EQ(reasons.seen, std::vector<Qt::FocusReason>{Qt::PopupFocusReason});
  EXPECT_EQ(edit->text(), QString());
  // Closing the menu hands the focus back to the field, which must not change its text either.
  QApplication::activePopupWidget()->close();
  ASSERT_TRUE(testing::wait_until([] { return QApplication::activePopupWidget() == nullptr; }, 2000));
  testing::pump();
  EXPECT_EQ(edit->text(), QString());
  // Leaving the field afterwards still clamps it.
  w<QLineEdit>("编辑框_间隔")->setFocus();
  ASSERT_TRUE(testing::wait_until([&] { return c().text("编辑框_页数") == "1"; }, 2000));
}

TEST_F(MainWindowTest, NumberFieldsShowTheirValuesWhole) {
  // A text that does not fit scrolls: the start of the text then lies left
  // of where a one-digit text starts.
  auto start_of = [](QLineEdit* edit, const QString& text) {
    // setText() leaves the cursor at the end, so a text too wide for the field scrolls left to
    // keep the cursor in view.
    edit->setText(text);
    edit->grab();  // lays the text out as shown
    // The field works out its scroll offset when it paints, and nothing paints between here and
    // the query, so the cursor rectangle at position 0 shows where the text started in the grabbed
    // picture.
    edit->setCursorPosition(0);
    return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
  };
  const struct {
    const char* edit;
    const char* value;
  } cases[] = {{"编辑框_页数", "999"}, {"编辑框_份数", "100"}, {"编辑框_人数", "1000"},
               {"编辑框_间隔", "500"}, {"编辑框_间隔", "1000"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.edit) + " " + k.value);
    auto* edit = w<QLineEdit>(k.edit);
    // Measured anew for each field as its baseline: one digit fits without scrolling, so an equal
    // start means the longer value fits as well.
    const int one_digit = start_of(edit, q("1"));
    EXPECT_EQ(start_of(edit, q(k.value)), one_digit);
  }
}

TEST_F(MainWindowTest, IntegerEditsDropTypedCharactersButNotPastedOnes) {
  for (const char* name : {"编辑框_页数", "编辑框_份数", "编辑框_人数", "编辑框_间隔"}) {
    SCOPED_TRACE(name);
    auto* edit = w<QLineEdit>(name);
    edit->clear();
    // Digits and the minus sign are kept wherever they are typed, so 1, 2, - and 3 remain. The
    // filter does not check that the result is a number.
    QTest::keyClicks(edit, "1a2-b.+ 3");
    EXPECT_EQ(edit->text(), q("12-3"));
    // Editing keys must pass the filter, or a typing mistake could not be deleted.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), q("12-"));
  }
  auto* edit = w<QLineEdit>("编辑框_页数");
  edit->clear();
  QGuiApplication::clipboard()->setText(q("7页x"));
  // Some platforms keep no clipboard. Skipping leaves the test at this point, so the plain edit
  // box below is not checked there either.
  if (QGuiApplication::clipboard()->text() != q("7页x")) GTEST_SKIP() << "no clipboard here";
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), q("7页x"));
  // A plain edit box takes anything.
  auto* plain = w<QLineEdit>("编辑框_用户名");
  // A widget stays disabled as long as its parent is, and takes no keys then, so both have to be
  // enabled.
  plain->parentWidget()->setEnabled(true);
  plain->setEnabled(true);
  QTest::keyClicks(plain, "ab1");
  EXPECT_EQ(plain->text(), q("ab1"));
}

TEST_F(MainWindowTest, SelectAllFollowsItsCaptionNotTheRows) {
  // Empty list: only the caption flips.
  w<QAbstractButton>("按钮_全选")->click();
  EXPECT_EQ(c().text("按钮_全选"), gbk("反选"));
  w<QAbstractButton>("按钮_全选")->click();
  EXPECT_EQ(c().text("按钮_全选"), gbk("全选"));

  add_rows(5);
  // Rows 1 and 3 start ticked so that ticking all can be told from inverting, which would have
  // cleared these two.
  c().set_row_checked(list, 1, true);
  c().set_row_checked(list, 3, true);
  w<QAbstractButton>("按钮_全选")->click();
  EXPECT_EQ(c().text("按钮_全选"), gbk("反选"));
  for (int row = 0; row < 5; ++row) EXPECT_TRUE(c().row_checked(list, row)) << row;
  // With row 2 unticked, an inversion would tick it again. The caption 反选 nevertheless clears
  // every row.
  c().set_row_checked(list, 2, false);
  w<QAbstractButton>("按钮_全选")->click();
  EXPECT_EQ(c().text("按钮_全选"), gbk("全选"));
  for (int row = 0; row < 5; ++row) EXPECT_FALSE(c().row_checked(list, row)) << row;
}

TEST_F(MainWindowTest, SortRadioEnablesOnlyItsOwnCombo) {
  // A choice made before the radios are clicked, to show below that disabling and enabling a combo
  // does not reset it.
  w<QComboBox>("组合框_价格")->setCurrentIndex(1);
  // The last radio comes twice: clicking one that is already selected must leave its combo
  // enabled.
  const char* order[] = {"单选框_价格", "单选框_剩余份数", "单选框_人气", "单选框_份数", "单选框_最新",
                         "单选框_最新"};
  for (const char* radio : order) {
    SCOPED_TRACE(radio);
    // A radio button reacts only to clicks on its mark or its text. The middle of a wide one may
    // be neither, so the click goes near its left edge.
    QTest::mouseClick(window->control(radio), Qt::LeftButton, {}, QPoint(8, 8));
    ASSERT_TRUE(c().checked(radio));
    for (const SortRow& row : sort_rows) {
      EXPECT_EQ(c().enabled(row.combo), std::string_view(row.radio) == radio) << row.combo;
    }
  }
  EXPECT_EQ(c().combo_index("组合框_价格"), 1);
  // Radios are exclusive within their own group only.
  EXPECT_TRUE(c().checked("单选框_最新试用"));
  EXPECT_TRUE(c().checked("单选框_全部商品"));
  QTest::mouseClick(window->control("单选框_近期试用"), Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_FALSE(c().checked("单选框_最新试用"));
  EXPECT_TRUE(c().checked("单选框_最新"));
}

TEST_F(MainWindowTest, ClearingTheListLeavesEverythingElse) {
  add_rows(3);
  // Turns the caption to 反选, which has to outlive the clearing, so the next click on an emptied
  // list goes on from there.
  w<QAbstractButton>("按钮_全选")->click();
  c().set_status(1, gbk("申请成功：2个"));
  c().set_text("标签_份数", "5");
  w<QAbstractButton>("按钮_清空列表")->click();
  EXPECT_EQ(c().row_count(list), 0);
  EXPECT_EQ(c().text("按钮_全选"), gbk("反选"));
  EXPECT_EQ(c().text("标签_份数"), "5");
  EXPECT_EQ(w<platform::qt::PartStatusBar>("状态条1")->part(1)->text(), q("申请成功：2个"));
}

// What a tooltip shows: a text Qt takes for markup is rendered as such.
QString shown_tip(const QVariant& tip) {
  // Makes the same guess Qt makes when it shows a tooltip. Text that was escaped to protect its
  // markup comes back here as the words a member would read, and plain text is returned as it is.
  const QString text = tip.toString();
  return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// Tooltips show their words as they are, markup or not; a row's tooltip
// shows over every cell without its own; a muted row takes the theme's
// disabled text colour and keeps its texts and tick.
TEST_F(MainWindowTest, RowTipsAreTextAndMutedRowsFollowTheTheme) {
  auto* view = w<platform::qt::ItemListView>(list);
  add_rows(3);
  view->items()->announce_rows();
  const auto data = [&](int row, int col, int role) {
    return view->model()->data(view->model()->index(row, col), role);
  };
  const char* texts[] = {
      "<b>bold</b>", "a & b &amp; c &lt;", "<script>alert(1)</script>x", "line<br>break", "<p>para</p>",
      "BAD_CACHE_KEY: 页面已过期，请刷新后重试",
      "FULL: 名额已满 \U0001F381",  // a character GBK lacks
      "已于 2026-12-17 09:53 申请成功",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    c().set_cell_tip(list, 0, site::column::outcome, text);
    EXPECT_EQ(shown_tip(data(0, site::column::outcome, Qt::ToolTipRole)), q(text));
    c().set_cell_tip(list, 1, Controls::whole_row, text);
    for (int col = 0; col < site::column::count; ++col) {
      EXPECT_EQ(shown_tip(data(1, col, Qt::ToolTipRole)), q(text)) << col;
    }
  }
  // A cell's own tip wins over the row's; empty takes either away.
  c().set_cell_tip(list, 1, site::column::outcome, "own");
  EXPECT_EQ(shown_tip(data(1, site::column::outcome, Qt::ToolTipRole)), q("own"));
  EXPECT_EQ(shown_tip(data(1, site::column::name, Qt::ToolTipRole)), q("已于 2026-12-17 09:53 申请成功"));
  c().set_cell_tip(list, 1, Controls::whole_row, "");
  EXPECT_FALSE(data(1, site::column::name, Qt::ToolTipRole).isValid());
  EXPECT_EQ(shown_tip(data(1, site::column::outcome, Qt::ToolTipRole)), q("own"));
  for (int col = 0; col < site::column::count; ++col) {
    EXPECT_FALSE(data(2, col, Qt::ToolTipRole).isValid()) << col;
  }

  c().set_cell(list, 2, site::column::name, gbk("好物"));
  c().set_row_checked(list, 2, true);
  c().set_row_muted(list, 2, true);
  const QPalette before = QGuiApplication::palette();
  for (int col = 0; col < site::column::count; ++col) {
    EXPECT_EQ(qvariant_cast<QBrush>(data(2, col, Qt::ForegroundRole)).color(),
              before.color(QPalette::Disabled, QPalette::Text))
        << col;
    EXPECT_FALSE(data(1, col, Qt::ForegroundRole).isValid()) << col;
  }
  EXPECT_EQ(c().cell(list, 2, site::column::name), gbk("好物"));
  EXPECT_TRUE(c().row_checked(list, 2));
  // Another theme: the row follows it.
  QPalette dark = before;
  dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x12, 0x34, 0x56));
  QApplication::setPalette(dark);
  EXPECT_EQ(qvariant_cast<QBrush>(data(2, 0, Qt::ForegroundRole)).color(), QColor(0x12, 0x34, 0x56));
  QApplication::setPalette(before);
  c().set_row_muted(list, 2, false);
  EXPECT_FALSE(data(2, 0, Qt::ForegroundRole).isValid());

  // A new list starts unmarked.
  c().set_row_muted(list, 0, true);
  w<QAbstractButton>("按钮_清空列表")->click();
  add_rows(1);
  view->items()->announce_rows();
  EXPECT_FALSE(data(0, site::column::outcome, Qt::ToolTipRole).isValid());
  EXPECT_FALSE(data(0, 0, Qt::ForegroundRole).isValid());
}

TEST_F(MainWindowTest, TheMemberTicksARowByClickingItsCheckBoxAndSelectsOneRowAtATime) {
  add_rows(3);
  auto* view = w<QTableView>(list);
  // The view learns of appended rows a moment later.
  ASSERT_TRUE(testing::wait_until([&] { return view->model()->rowCount() == 3; }));
  const QRect first = view->visualRect(view->model()->index(0, 0));
  // The check box sits at the start of the first cell.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(first.left() + 10, first.center().y()));
  EXPECT_TRUE(c().row_checked(list, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(first.left() + 10, first.center().y()));
  EXPECT_FALSE(c().row_checked(list, 0));

  // Column 1 has no check box, so a click there selects the row without ticking it.
  const QRect third = view->visualRect(view->model()->index(2, 1));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, third.center());
  EXPECT_EQ(c().selected_row(list), 2);
  EXPECT_EQ(view->selectionModel()->selectedRows().size(), 1);
  EXPECT_FALSE(c().row_checked(list, 2));

  // Header clicks neither sort nor select.
  c().set_cell(list, 0, site::column::name, "b");
  // The names stand in descending order, so a sort by the clicked column would swap the two rows
  // and show up in row 0.
  c().set_cell(list, 1, site::column::name, "a");
  auto* header = view->horizontalHeader();
  // The click lands 20 pixels inside the section, clear of the edge where dragging resizes a
  // column.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(1) + 20, header->height() / 2));
  EXPECT_EQ(c().cell(list, 0, site::column::name), "b");
  EXPECT_EQ(c().selected_row(list), 2);

  // A click on empty space below the rows clears the selection.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(third.center().x(), third.bottom() + 40));
  EXPECT_EQ(c().selected_row(list), -1);
}

TEST_F(MainWindowTest, TheDetailLinkOpensOnlyWebAddresses) {
  const struct {
    const char* address;
    bool opens;
  } cases[] = {
      {"http://detail.trial.localhost:18731/123.html", true},
      {"HTTPS://vip.example.test/9.html", true},
      {"http://商品.example.test/", true},
      {"", false},
      {"http://", false},
      {"file:///usr/bin/xterm", false},
      {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},
      {" http://a.test/", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.address);
    // Opened addresses add up over the cases, so the list is emptied before each click.
    opened.clear();
    c().set_text(names::item_address, gbk(k.address));
    QTest::mouseClick(window->control(names::detail_link), Qt::LeftButton);
    if (k.opens) {
      ASSERT_EQ(opened.size(), 1u);
      // The address went in as GBK and is compared with the UTF-8 literal, so the window has to
      // convert it before opening it. The case with Chinese characters in the host would show a
      // missing conversion.
      EXPECT_EQ(opened[0], k.address);
    } else {
      EXPECT_TRUE(opened.empty());
    }
  }
}

TEST_F(MainWindowTest, ClosingOpensTheHomePage) {
  // Watches the window through its own deletion, which the plain pointer `window` cannot show.
  QPointer<MainWindow> closing = window;
  window->close();  // deletes itself
  // The window is about to delete itself, so the fixture must not be left with a pointer to it.
  window = nullptr;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(closing.isNull());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], site::built_in_settings().home_page_url);
}

TEST_F(MainWindowTest, PicturesAreScaledToTwiceTheBoxBeforeTheWindowGetsThem) {
  // Pictures shrink in proportion until they fit: 1920 by 1080 is limited by the height of 202,
  // and 1920 * 202 / 1080 = 359.1 gives a width of 359. Smaller ones such as 160 by 120 are not
  // enlarged, and an empty picture stays empty.
  const struct {
    int width, height;
    int ready_width, ready_height;
  } cases[] = {{1000, 1000, 202, 202}, {1920, 1080, 359, 202}, {430, 202, 430, 202}, {160, 120, 160, 120},
               {0, 0, 0, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.width);
    platform::Picture picture{k.width, k.height, {}};
    // Four bytes per pixel, all of the same value: scaling a uniform picture leaves 200 in place
    // however pixels are blended, so a single byte is enough to check below.
    picture.rgba.assign(static_cast<std::size_t>(k.width * k.height * 4), 200);
    const platform::Picture ready = c().prepare_picture("图片框_商品图片", picture);
    EXPECT_EQ(ready.width, k.ready_width);
    EXPECT_EQ(ready.height, k.ready_height);
    EXPECT_EQ(ready.rgba.size(), static_cast<std::size_t>(k.ready_width * k.ready_height * 4));
    // The 0 by 0 case has no first byte to read.
    if (!ready.empty()) {
      EXPECT_EQ(ready.rgba[0], 200);
    }
  }
}

}  // namespace
}  // namespace tp::shell
