// Auto-apply runs in the real window against the simulator: what the site
// receives for each ticked row, the outcomes and totals, the pacing, and a
// stop that leaves nothing half done.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QPalette>
#include <QTextDocumentFragment>

#include <optional>
#include <regex>

#include "shell/collect_window.h"
#include "shell/apply_window.h"
#include "sim_window.h"
#include "history/application_history.h"
#include "toolkit/item_list_model.h"
#include "toolkit/item_list_view.h"
#include "shell/site_hooks.h"
#include "site/auto_apply.h"
#include "support/memory_controls.h"
#include "shell/window_layout.h"
#include "site/collect.h"
#include "site/list_schema.h"
#include "codepage/gbk_literal.h"

namespace tp::testing {
namespace {

using shell::names::apply_button;
using codepage::gbk;

constexpr const char* list = shell::names::item_list;

class ApplyE2eTest : public SimWindowTest {
 protected:
  // Rows are kept few where the run pauses after every one of them.
  // The window's apply run records in a history, as the program's does.
  void open(int rows = 6) {
    history.emplace(dir.filePath(QStringLiteral("history.sqlite3")).toStdString());
    start({"--pages", "1", "--per-page", std::to_string(rows)}, [this](shell::MainWindowHooks& hooks, const site::Settings& s) {
      hooks.collect = [s](platform::Controls& c, platform::Run& run) { shell::collect_in_window(c, run, s); };
      hooks.apply = shell::site_hooks(s, &*history).apply;
    });
    ASSERT_EQ(collect(), rows);
  }
  // The window's own handlers with the history, the collection's too.
  void open_remembering(int rows) {
    history.emplace(dir.filePath(QStringLiteral("history.sqlite3")).toStdString());
    const auto bind = [this](shell::MainWindowHooks& hooks, const site::Settings& s) {
      shell::MainWindowHooks bound = shell::site_hooks(s, &*history);
      hooks.collect = bound.collect;
      hooks.apply = bound.apply;
    };
    start({"--pages", "1", "--per-page", std::to_string(rows)}, bind);
    ASSERT_EQ(collect(), rows);
  }
  // What the list gives the view of a cell.
  QVariant cell_data(int row, int col, int role) {
    auto* view = qobject_cast<platform::qt::ItemListView*>(window->control(list));
    view->items()->announce_rows();  // as the view will learn of them
    return view->model()->data(view->model()->index(row, col), role);
  }
  // The words a cell's tooltip shows, as Qt renders it.
  QString tip(int row, int col) {
    const QString text = cell_data(row, col, Qt::ToolTipRole).toString();
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
  }
  void tick(std::initializer_list<int> rows) {
    for (int row : rows) c().set_row_checked(list, row, true);
  }
  void set_interval(const char* utf8) { c().set_text(shell::names::interval_edit, gbk(utf8)); }
  void apply_and_wait() {
    press(apply_button);
    ASSERT_TRUE(wait_until([&] { return !window->apply_running(); }, 60000));
  }
  std::string id(int row) { return c().cell(list, row, site::column::item_id); }
  std::optional<tp::history::ApplicationHistory> history;
  std::string totals() { return status(site::status_part::applied_ok) + "|" + status(site::status_part::applied_failed); }
  static std::string totals_for(int ok, int fail) {
    return gbk("申请成功：") + std::to_string(ok) + gbk("个") + "|" + gbk("申请失败：") + std::to_string(fail) +
           gbk("个");
  }
  // The apply posts among `requests`, and the item page gets.
  static bool is_post(const LoggedRequest& r) { return r.method() == "POST"; }
  std::vector<LoggedRequest> posts_since(long seq) {
    std::vector<LoggedRequest> out;
    for (auto& r : requests_since(seq)) {
      if (is_post(r)) out.push_back(std::move(r));
    }
    return out;
  }
};

TEST_F(ApplyE2eTest, TickedRowsAreAppliedForInOrderWithTheSessionAndTheItemPagesCookie) {
  open();
  log_in();
  set_interval("0");
  tick({0, 2, 3});
  const int ok = shell::apply_ok_count.load(), fail = shell::apply_fail_count.load();
  const long before = last_seq();
  apply_and_wait();

  const auto requests = requests_since(before);
  ASSERT_EQ(requests.size(), 6u);
  const std::regex callback("/detail/apply/([0-9]+)/\\?callback=jQuery1102039009670963786924_[0-9]{13}");
  int k = 0;
  for (int row : {0, 2, 3}) {
    SCOPED_TRACE(row);
    const LoggedRequest& get = requests[static_cast<std::size_t>(2 * k)];
    const LoggedRequest& post = requests[static_cast<std::size_t>(2 * k + 1)];
    ++k;
    const std::string address = c().cell(list, row, site::column::item_address);
    EXPECT_EQ(get.request_line(), "GET /" + id(row) + ".html HTTP/1.1");
    EXPECT_EQ("http://" + get.header("Host") + get.target(), address);
    EXPECT_NE(get.header("Cookie").find("trial_sid="), std::string::npos);
    EXPECT_EQ(get.header_block(), default_header_block(get));

    std::smatch m;
    const std::string target = post.target();
    ASSERT_TRUE(std::regex_match(target, m, callback)) << target;
    EXPECT_EQ(m[1].str(), id(row));
    EXPECT_EQ(post.header("Host"), settings.platinum_host);  // whatever the item's own host
    const std::string body = post.body();
    ASSERT_EQ(body.rfind("cache_key=", 0), 0u);
    const std::string key = body.substr(10);
    EXPECT_EQ(key.size(), 32u);
    const std::string cookie = post.header("Cookie");
    EXPECT_NE(cookie.find("trial_sid="), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("trial_ck=" + key), std::string::npos) << cookie;
    EXPECT_EQ(post.header_block(), default_header_block(post));
    EXPECT_EQ(c().cell(list, row, site::column::outcome), gbk("申请成功"));
  }
  for (int row : {1, 4, 5}) EXPECT_EQ(c().cell(list, row, site::column::outcome), "") << row;
  // Each application in the history, as the list showed its row.
  const auto recorded = history->all();
  ASSERT_EQ(recorded.size(), 3u);
  k = 0;
  for (int row : {0, 2, 3}) {
    const tp::history::ApplicationRecord& r = recorded[static_cast<std::size_t>(k++)];
    EXPECT_EQ(r.item_id, id(row));
    EXPECT_EQ(r.name, codepage::gbk_to_utf8(c().cell(list, row, site::column::name)));
    EXPECT_EQ(r.address, c().cell(list, row, site::column::item_address));
    EXPECT_TRUE(r.succeeded);
    EXPECT_GT(r.time, 0);
  }
  EXPECT_EQ(sim->control("GET", "/__sim/applications").body,
            "demo\t" + id(0) + "\ndemo\t" + id(2) + "\ndemo\t" + id(3) + "\n");
  EXPECT_EQ(shell::apply_ok_count.load(), ok + 3);
  EXPECT_EQ(totals(), totals_for(ok + 3, fail));
  EXPECT_EQ(c().text(apply_button), gbk("开始申请"));
  EXPECT_EQ(status(site::status_part::work), gbk("工作状态：申请完毕"));

  // A second run counts on from the first; the site refuses a second
  // application for the same item.
  for (int row : {2, 3}) c().set_row_checked(list, row, false);
  tick({1});
  apply_and_wait();
  EXPECT_EQ(c().cell(list, 0, site::column::outcome), gbk("申请失败"));
  EXPECT_EQ(c().cell(list, 1, site::column::outcome), gbk("申请成功"));
  EXPECT_EQ(totals(), totals_for(ok + 4, fail + 1));
}

TEST_F(ApplyE2eTest, RefusedApplicationsFailAndTheRunGoesOn) {
  open();
  tick({0, 1, 2, 3});
  // Row 1 names a page the site does not have (no key), row 2 another item's
  // ID (a key for the wrong item); row 0 is applied for without a session.
  c().set_cell(list, 1, site::column::item_address, c().cell(list, 1, site::column::item_address) + "x");
  c().set_cell(list, 2, site::column::item_id, id(4));
  set_interval("0");
  const int ok = shell::apply_ok_count.load(), fail = shell::apply_fail_count.load();
  apply_and_wait();
  EXPECT_EQ(c().cell(list, 0, site::column::outcome), gbk("申请失败"));
  EXPECT_EQ(totals(), totals_for(ok, fail + 4));

  log_in();
  for (int row = 0; row < 4; ++row) c().set_cell(list, row, site::column::outcome, "");
  const long before = last_seq();
  apply_and_wait();
  const char* expected[] = {"申请成功", "申请失败", "申请失败", "申请成功"};
  for (int row = 0; row < 4; ++row) EXPECT_EQ(c().cell(list, row, site::column::outcome), gbk(expected[row])) << row;
  const auto posts = posts_since(before);
  ASSERT_EQ(posts.size(), 4u);
  EXPECT_EQ(posts[1].body(), "cache_key=");  // the missing page gave no key
  EXPECT_EQ(totals(), totals_for(ok + 2, fail + 6));
}

TEST_F(ApplyE2eTest, ThePauseFollowsEveryRowAndIsReadAfresh) {
  open(3);
  log_in();
  tick({0, 1, 2});
  set_interval("３００");  // full-width digits count
  const long before = last_seq();
  press(apply_button);
  // Changed while the run is under way: the next pause takes it.
  ASSERT_TRUE(wait_until([&] { return posts_since(before).size() == 1; }, 30000));
  set_interval("1200");
  ASSERT_TRUE(wait_until([&] { return !window->apply_running(); }, 60000));

  const auto requests = requests_since(before);
  ASSERT_EQ(requests.size(), 6u);
  // From one row's post to the next row's page, at least the interval; the
  // log's times are whole milliseconds, hence the one to spare.
  EXPECT_GE(requests[2].ms - requests[1].ms, 300 - 1);
  EXPECT_GE(requests[4].ms - requests[3].ms, 1200 - 1);
}

// The window's own apply handler pauses after a row it did not apply for
// too, as it always has (trialpilot-run does not): it reads the interval for
// that pause, and is stopped as the pause begins, so nothing is waited for.
TEST_F(ApplyE2eTest, TheWindowPausesAfterARowItDidNotApplyFor) {
  open(1);
  const shell::MainWindowHooks hooks = shell::site_hooks(settings);
  testing::MemoryControls memory(shell::main_window_table);
  for (int row = 0; row < 2; ++row) memory.append_row(list);
  memory.set_text(shell::names::interval_edit, "600000");
  platform::Run run;
  int pauses = 0;
  memory.on_operation = [&](const char* op) {
    if (std::string_view(op) != "text") return;
    ++pauses;
    run.request_stop();
  };
  const long before = last_seq();
  hooks.apply(memory, run);
  memory.on_operation = nullptr;
  EXPECT_EQ(pauses, 1);
  EXPECT_TRUE(requests_since(before).empty());
}

TEST_F(ApplyE2eTest, RowsCountedAtTheStartAreVisitedAndNoOthers) {
  open(2);
  log_in();
  tick({0, 1});
  set_interval("600");
  const long before = last_seq();
  press(apply_button);
  ASSERT_TRUE(wait_until([&] { return posts_since(before).size() == 1; }, 30000));
  // As a collection would, during the pause: rows appended and ticked.
  for (int i = 0; i < 2; ++i) {
    const int row = c().append_row(list);
    c().set_cell(list, row, site::column::item_id, id(i));
    c().set_cell(list, row, site::column::item_address, c().cell(list, i, site::column::item_address));
    c().set_row_checked(list, row, true);
  }
  ASSERT_TRUE(wait_until([&] { return !window->apply_running(); }, 30000));
  EXPECT_EQ(posts_since(before).size(), 2u);
  EXPECT_EQ(c().cell(list, 2, site::column::outcome), "");
}

TEST_F(ApplyE2eTest, AClearedListReadsAsUntickedAndTheRunCountsThrough) {
  open(3);
  log_in();
  tick({0, 1, 2});
  set_interval("600");
  const int ok = shell::apply_ok_count.load(), fail = shell::apply_fail_count.load();
  const long before = last_seq();
  press(apply_button);
  ASSERT_TRUE(wait_until([&] { return posts_since(before).size() == 1; }, 30000));
  press(shell::names::clear_button);
  ASSERT_TRUE(wait_until([&] { return !window->apply_running(); }, 30000));
  EXPECT_EQ(requests_since(before).size(), 2u);
  EXPECT_EQ(c().row_count(list), 0);
  EXPECT_EQ(totals(), totals_for(ok + 1, fail));
  EXPECT_EQ(status(site::status_part::work), gbk("工作状态：申请完毕"));
}

// A stop while the worker pauses, or while a request of row 1 hangs: nothing
// of row 1 happens, and the window reads as the stop left it.
TEST_F(ApplyE2eTest, AStopEndsTheRunAtOnceWithNothingHalfDone) {
  const struct {
    const char* name;
    const char* interval;
    const char* fault;  // on row 1's requests; %s is its ID
    std::size_t requests_at_stop;
  } cases[] = {
      {"pause", "600000", nullptr, 2},
      {"item page hangs", "0", "kind=hang&path=/%s.html", 3},
      {"post hangs", "0", "kind=hang&host=vip&path=/detail/apply/%s/", 4},
  };
  open();
  log_in();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    sim->clear_faults();
    for (int row = 0; row < 6; ++row) {
      c().set_row_checked(list, row, row < 3);
      c().set_cell(list, row, site::column::outcome, "old");
    }
    if (k.fault != nullptr) {
      std::string rule = k.fault;
      rule.replace(rule.find("%s"), 2, id(1));
      sim->add_fault(rule);
    }
    set_interval(k.interval);
    const long before = last_seq();
    press(apply_button);
    ASSERT_TRUE(wait_until([&] { return requests_since(before).size() == k.requests_at_stop; }, 30000));
    // Row 0 has its outcome before the worker moves on.
    ASSERT_TRUE(wait_until([&] { return c().cell(list, 0, site::column::outcome) != "old"; }, 5000));
    const std::string totals_at_stop = totals();
    const int ok = shell::apply_ok_count.load(), fail = shell::apply_fail_count.load();
    press(apply_button);
    EXPECT_EQ(c().text(apply_button), gbk("开始申请"));
    EXPECT_EQ(status(site::status_part::work), gbk("工作状态：申请完毕"));
    ASSERT_TRUE(wait_until([&] { return !window->apply_running(); }, 5000));
    pump(300);
    EXPECT_EQ(requests_since(before).size(), k.requests_at_stop);
    EXPECT_EQ(c().cell(list, 1, site::column::outcome), "old");
    EXPECT_EQ(shell::apply_ok_count.load(), ok);
    EXPECT_EQ(shell::apply_fail_count.load(), fail);
    EXPECT_EQ(totals(), totals_at_stop);
  }
}

// A refused row says why over its outcome, as the history keeps it: the
// site's code and message. The outcome's text is the window's as ever, and
// a later success takes the reason away.
TEST_F(ApplyE2eTest, ARefusedRowsOutcomeSaysWhy) {
  open(3);
  tick({0, 1});
  set_interval("0");
  apply_and_wait();  // without a session
  for (int row : {0, 1}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(c().cell(list, row, site::column::outcome), gbk("申请失败"));
    EXPECT_EQ(tip(row, site::column::outcome), QString::fromUtf8("NOT_LOGIN: 请先登录"));
    EXPECT_EQ(tip(row, site::column::name), QString());
  }
  EXPECT_EQ(tip(2, site::column::outcome), QString());

  log_in();
  c().set_row_checked(list, 1, false);
  apply_and_wait();
  EXPECT_EQ(c().cell(list, 0, site::column::outcome), gbk("申请成功"));
  EXPECT_EQ(tip(0, site::column::outcome), QString());
  EXPECT_EQ(tip(1, site::column::outcome), QString::fromUtf8("NOT_LOGIN: 请先登录"));
  const auto recorded = history->all();
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[0].reason, "NOT_LOGIN: 请先登录");
  EXPECT_EQ(recorded[1].reason, "NOT_LOGIN: 请先登录");
  EXPECT_EQ(recorded[2].reason, "");
  EXPECT_TRUE(recorded[2].succeeded);
}

// A collection shows which items the history holds a success for at this
// site: the row's tooltip says when, in a muted colour; nothing else of the
// row changes, and select-all and the apply run take it like any other.
TEST_F(ApplyE2eTest, ItemsAppliedForBeforeAreShownAsSuchAndStillApplied) {
  open_remembering(5);
  // Nothing in the history yet: nothing marked.
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(tip(row, site::column::name), QString()) << row;
    EXPECT_FALSE(cell_data(row, 0, Qt::ForegroundRole).isValid()) << row;
  }
  const std::int64_t earlier = 1797500000, latest = earlier + 3 * 3600 + 17 * 60;
  const std::string site_url = settings.cookie_site_url;
  history->record({earlier, id(1), "n", "a", true, site_url});
  history->record({latest, id(1), "n", "a", true, site_url});
  history->record({latest + 600, id(1), "n", "a", false, site_url, "ALREADY_APPLIED"});
  history->record({latest, id(2), "n", "a", true, "http://another.test"});  // another site's item
  history->record({latest, id(3), "n", "a", false, site_url, "BUSY"});      // never a success
  std::vector<std::vector<std::string>> texts;
  for (int row = 0; row < 5; ++row) {
    std::vector<std::string>& cells = texts.emplace_back();
    for (int col = 0; col < site::column::count; ++col) cells.push_back(c().cell(list, row, col));
  }

  press(shell::names::clear_button);
  ASSERT_EQ(collect(), 5);
  const QString when = QDateTime::fromSecsSinceEpoch(latest).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  const QString remembered_tip = QString::fromUtf8("已于 ") + when + QString::fromUtf8(" 申请成功");
  const QColor muted = QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
  for (int row = 0; row < 5; ++row) {
    SCOPED_TRACE(row);
    const bool remembered = row == 1;
    for (int col = 0; col < site::column::count; ++col) {
      EXPECT_EQ(c().cell(list, row, col), texts[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)]) << col;
      EXPECT_EQ(tip(row, col), remembered ? remembered_tip : QString()) << col;
      const QVariant colour = cell_data(row, col, Qt::ForegroundRole);
      EXPECT_EQ(colour.isValid(), remembered) << col;
      if (remembered) {
        EXPECT_EQ(qvariant_cast<QBrush>(colour).color(), muted) << col;
      }
    }
    EXPECT_FALSE(c().row_checked(list, row));
  }

  press(shell::names::select_all_button);
  for (int row = 0; row < 5; ++row) EXPECT_TRUE(c().row_checked(list, row)) << row;
  log_in();
  set_interval("0");
  const long before = last_seq();
  apply_and_wait();
  const auto posts = posts_since(before);
  ASSERT_EQ(posts.size(), 5u);
  EXPECT_NE(posts[1].target().find("/detail/apply/" + id(1) + "/"), std::string::npos) << posts[1].target();
  EXPECT_EQ(c().cell(list, 1, site::column::outcome), gbk("申请成功"));
}

}  // namespace
}  // namespace tp::testing
