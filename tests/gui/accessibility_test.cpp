// What assistive tools and keyboard users get from the main window.
#include <QAccessible>
#include <QComboBox>
#include <QKeyEvent>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "gui_support.h"
#include "window_fixture.h"
#include "shell/main_window.h"
#include "shell/window_layout.h"
#include "site/list_schema.h"
#include "codepage/gbk_literal.h"

namespace tp::shell {
namespace {

using testing::q;
using platform::Controls;
using codepage::gbk;

// Drives the main window the way a screen reader or a keyboard user would. Some tests read roles,
// names and label relations through Qt's accessibility interfaces, others send key presses or walk
// the focus chain. Each test finds its widgets by control name in the window the fixture provides,
// changes state through the window's controls or the widgets themselves, and then checks what is
// exposed or what happened.
class AccessibilityTest : public testing::MainWindowFixture {
 protected:

  // A missing control is recorded as a failure but does not end the test, and null comes back, so
  // a caller that goes on to use the result should assert on it first.
  QAccessibleInterface* a11y(const char* name) {
    QWidget* w = window->control(name);
    EXPECT_NE(w, nullptr) << name;
    return w != nullptr ? QAccessible::queryAccessibleInterface(w) : nullptr;
  }

};

TEST_F(AccessibilityTest, ControlsHaveTheirRoleAndAName) {
  const struct {
    const char* control;
    QAccessible::Role role;
    const char* name;
    // Rows that leave this out get null and skip the relation check below.
    const char* labelled_by = nullptr;
  } cases[] = {
      {site::names::item_list, QAccessible::Table, "试用列表"},
      {site::names::picture_box, QAccessible::StaticText, "商品图片"},
      {site::names::user_edit, QAccessible::EditableText, "账号：", "标签2"},
      {site::names::password_edit, QAccessible::EditableText, "密码：", "标签3"},
      {site::names::login_button, QAccessible::Button, "登陆"},
      {site::names::recent_radio, QAccessible::RadioButton, "近期试用"},
      {"单选框_美食特产", QAccessible::RadioButton, "美食/特产"},
      {"单选框_最新", QAccessible::RadioButton, "最新上线"},
      {"单选框_价格", QAccessible::RadioButton, "价格从高到低"},
      {"单选框_人气", QAccessible::RadioButton, "人气从高到低"},
      {"单选框_份数", QAccessible::RadioButton, "份数从多到少"},
      {"单选框_剩余份数", QAccessible::RadioButton, "剩余份数从多到少"},
      // A combo box is named by its choice; a label names it by relation.
      {"组合框_价格", QAccessible::ComboBox, "价格从高到低"},
      {site::names::copies_filter_check, QAccessible::CheckBox, "只保留份数     +的商品"},
      {site::names::page_limit_edit, QAccessible::EditableText, "只采集前 页商品"},
      {site::names::copies_edit, QAccessible::EditableText, "只保留份数 +的商品"},
      {site::names::applicants_edit, QAccessible::EditableText, "只保留人数 -的商品"},
      {site::names::postage_combo, QAccessible::ComboBox, "全部", "标签1"},
      {site::names::interval_edit, QAccessible::EditableText, "间隔： 毫秒", "标签8"},
      {site::names::apply_button, QAccessible::Button, "开始申请"},
      {"分组框1", QAccessible::Grouping, "排序方式"},
      {site::names::status_bar, QAccessible::StatusBar, "状态栏"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.control);
    QAccessibleInterface* iface = a11y(k.control);
    // Ends the whole test, so the rows after a missing control go unchecked. A wrong role or name
    // only marks its own row and the loop goes on.
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), k.role);
    EXPECT_EQ(iface->text(QAccessible::Name), q(k.name));
    if (k.labelled_by != nullptr) {
      // The group box around a control labels it too.
      bool found = false;
      for (const auto& relation : iface->relations(QAccessible::Label)) {
        // Comparing pointers works because Qt caches one interface for each object.
        found = found || relation.first == a11y(k.labelled_by);
      }
      EXPECT_TRUE(found) << k.labelled_by;
    }
  }
}

TEST_F(AccessibilityTest, EveryControlTheMemberWorksHasAName) {
  for (const ControlRow& row : main_window_table.controls) {
    // Labels and group boxes describe other controls, and a hidden control cannot be reached, so
    // none of them needs a name here.
    if (row.kind == ControlKind::label || row.kind == ControlKind::group_box || (row.flags & hidden)) continue;
    SCOPED_TRACE(row.name);
    QAccessibleInterface* iface = a11y(row.name);
    ASSERT_NE(iface, nullptr);
    // The link line is named by the address it shows once an item is shown.
    if (row.kind == ControlKind::link_label) continue;
    // Trimming makes a name of nothing but blanks fail too.
    EXPECT_FALSE(iface->text(QAccessible::Name).trimmed().isEmpty());
  }
}

TEST_F(AccessibilityTest, ASortRadioIsNamedByTheChoiceOfItsCombo) {
  auto* combo = qobject_cast<QComboBox*>(window->control("组合框_价格"));
  ASSERT_NE(combo, nullptr);
  // Going to 1 and back to 0 shows that the name follows the combo both ways and is not fixed at
  // the first choice.
  combo->setCurrentIndex(1);
  EXPECT_EQ(a11y("单选框_价格")->text(QAccessible::Name), q("价格从低到高"));
  combo->setCurrentIndex(0);
  EXPECT_EQ(a11y("单选框_价格")->text(QAccessible::Name), q("价格从高到低"));
  EXPECT_EQ(a11y("单选框_人气")->text(QAccessible::Name), q("人气从高到低"));
}

TEST_F(AccessibilityTest, TheStatusBarReadsAsItsThreeParts) {
  QAccessibleInterface* bar = a11y(names::status_bar);
  ASSERT_NE(bar, nullptr);
  // Only one part is set, so the other two must still read their starting texts.
  window->controls().set_status(site::status_part::applied_ok, gbk("申请成功：3个"));
  const char* texts[] = {"工作状态：待机中..", "申请成功：3个", "申请失败：0个"};
  ASSERT_EQ(bar->childCount(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    QAccessibleInterface* part = bar->child(i);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->role(), QAccessible::StaticText);
    EXPECT_EQ(part->text(QAccessible::Name), q(texts[i]));
  }
}

TEST_F(AccessibilityTest, SpaceTicksAndUnticksTheCurrentRowFromAnyCell) {
  Controls& c = window->controls();
  for (int i = 0; i < 3; ++i) c.append_row(names::item_list);
  auto* view = qobject_cast<QTableView*>(window->control(names::item_list));
  ASSERT_NE(view, nullptr);
  // The rows must be in the model before an index for row 1 is made, or that index would be
  // invalid.
  ASSERT_TRUE(testing::wait_until([&] { return view->model()->rowCount() == 3; }));
  for (int column : {0, 1, 7}) {
    SCOPED_TRACE(column);
    // Row 1 is the middle one, so a tick landing on either neighbour shows up. Each pass ends
    // unticked, which gives the next column the same start.
    view->setCurrentIndex(view->model()->index(1, column));
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_TRUE(c.row_checked(names::item_list, 1));
    EXPECT_FALSE(c.row_checked(names::item_list, 0));
    EXPECT_FALSE(c.row_checked(names::item_list, 2));
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_FALSE(c.row_checked(names::item_list, 1));
  }
  // Moving with the arrows does not tick.
  view->setCurrentIndex(view->model()->index(0, 1));
  // From row 0, Down goes to row 1 and Space ticks it. Had Down ticked row 1 itself, Space would
  // have cleared it and the last check would fail.
  QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_FALSE(c.row_checked(names::item_list, 0));
  EXPECT_TRUE(c.row_checked(names::item_list, 1));
}

TEST_F(AccessibilityTest, TheDetailLinkOpensFromTheKeyboard) {
  window->controls().set_text(names::item_address, "http://detail.trial.localhost:18731/9.html");
  QWidget* link = window->control(names::detail_link);
  ASSERT_TRUE(link->focusPolicy() & Qt::TabFocus);
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) QTest::keyClick(link, key);
  QTest::keyClick(link, Qt::Key_A);
  // Exactly two entries: one for Return, one for Space and none for A.
  EXPECT_EQ(opened, (std::vector<std::string>(2, "http://detail.trial.localhost:18731/9.html")));
}

// Reading order of the window: the left column (list, detail panel) before the
// right one, groups top to bottom, and in a group line by line, left to right.
QRect in_window(QWidget* w, QWidget* window) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); }

TEST_F(AccessibilityTest, TabFollowsTheLayoutGroupByGroup) {
  std::vector<QWidget*> chain;
  // The focus chain is a ring, so the walk ends when it comes back to the window.
  for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain()) {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && w->isEnabled()) chain.push_back(w);
  }
  // Keeps a nearly empty chain from passing the order check trivially.
  ASSERT_GT(chain.size(), 20u);

  // A control inside a group box is placed by its group first.
  auto block = [&](QWidget* w) {
    while (w->parentWidget() != window) w = w->parentWidget();
    // The climb stops at the window's direct child, so a control placed straight on the window is
    // its own block. The widget passed in must lie below the window.
    return in_window(w, window);
  };
  auto before = [](const QRect& a, const QRect& b) {
    // Centres up to 6 pixels apart count as one line: 100 and 106 are ordered by their left edge,
    // 100 and 107 by height.
    if (std::abs(a.center().y() - b.center().y()) > 6) return a.center().y() < b.center().y();
    return a.left() < b.left();
  };
  std::vector<QWidget*> reading = chain;
  std::stable_sort(reading.begin(), reading.end(), [&](QWidget* a, QWidget* b) {
    const QRect ba = block(a), bb = block(b);
    // The column comes from the block's left edge, not the control's. In a window 800 wide, a
    // block at 399 is left and one at 400 is right.
    const bool left_a = ba.left() < window->width() / 2, left_b = bb.left() < window->width() / 2;
    if (left_a != left_b) return left_a;
    // Equal rectangles mean the same group, and only then do the controls' own places decide.
    if (ba != bb) return before(ba, bb);
    return before(in_window(a, window), in_window(b, window));
  });
  std::vector<QString> got, want;
  for (QWidget* w : chain) got.push_back(w->objectName());
  for (QWidget* w : reading) want.push_back(w->objectName());
  // Both lists hold the same widgets, so a difference can only be one of order.
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace tp::shell
