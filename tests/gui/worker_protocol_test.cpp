#include <QAbstractButton>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "gui_support.h"
#include "toolkit/part_status_bar.h"
#include "shell/main_window.h"
#include "shell/window_layout.h"
#include "site/list_schema.h"
#include "codepage/gbk_literal.h"

namespace tp::shell {
namespace {

using namespace std::chrono_literals;
using platform::Controls;
using RunState = platform::Run;
using testing::q;
using testing::wait_until;
using codepage::gbk;

constexpr const char* list = names::item_list;

// Appends a row every few milliseconds until stopped; counts what it did.
struct RowWriter {
  std::atomic<int> appended{0};
  std::atomic<int> runs{0};
  // The body keeps a pointer to this writer, so the writer must outlive the runs that use it.
  WorkerBody body() {
    return [this](Controls& c, RunState& run) {
      ++runs;
      while (!run.stop_requested()) {
        const int row = c.append_row(list);
        // Counts just the appends that gave a row, so the total can be compared with the rows in
        // the list.
        if (row >= 0) ++appended;
        c.set_cell(list, row, site::column::number, "w");
        run.wait_for(2ms);
      }
    };
  }
};

// Without a second argument the apply hook stays empty.
MainWindowHooks bodies(WorkerBody collect, WorkerBody apply = {}) {
  MainWindowHooks hooks;
  hooks.collect = std::move(collect);
  hooks.apply = std::move(apply);
  return hooks;
}

class WorkerProtocolTest : public ::testing::Test {
 protected:
  // Replaces the open hook of `hooks` with one that records the address and takes a snapshot of
  // the window, which must therefore still have its controls when the action is called.
  void open(MainWindowHooks hooks) {
    hooks.open = [this](const std::string& address) {
      opened.push_back(address);
      // What the window shows at the moment it goes away.
      caption_at_close = window->controls().text(names::collect_button) + "|" +
                         window->controls().text(names::apply_button);
      status_at_close = status(site::status_part::work);
    };
    window = new MainWindow(std::move(hooks));
    window->show();
  }
  // The window goes first because that is what stops runs still going; waiting before it would use
  // up the ten seconds on a body that loops until stopped. After a test that closed the window the
  // pointer is null and the delete does nothing.
  void TearDown() override {
    delete window.data();
    // Every run started by a test must be gone before the next one.
    EXPECT_TRUE(platform::LiveWorkers::wait_all(10s));
  }
  Controls& c() { return window->controls(); }
  void click(const char* button) { qobject_cast<QAbstractButton*>(window->control(button))->click(); }
  QString status(int part) {
    return static_cast<platform::qt::PartStatusBar*>(window->control(names::status_bar))->part(part)->text();
  }
  QString caption(const char* button) { return qobject_cast<QAbstractButton*>(window->control(button))->text(); }

  // Becomes null when the window is destroyed, so a test may close or delete it ahead of TearDown.
  QPointer<MainWindow> window;
  std::vector<std::string> opened;
  std::string caption_at_close;
  QString status_at_close;
};

TEST_F(WorkerProtocolTest, ARunShowsItsWorkingTextAndEndsWithItsOwnTexts) {
  const struct {
    const char* button;
    const char* running;
    const char* idle;
    const char* working;
    const char* end;
    bool collect;
  } workers[] = {
      {names::collect_button, "停止采集", "开始采集", "工作状态：正在采集商品...", "工作状态：商品采集完成...", true},
      {names::apply_button, "停止申请", "开始申请", "工作状态：正在自动申请中...", "工作状态：申请完毕", false},
  };
  for (const auto& k : workers) {
    SCOPED_TRACE(k.button);
    std::atomic<bool> release{false};
    QString seen_status;
    MainWindowHooks hooks;
    WorkerBody body = [&](Controls& ctl, RunState& run) {
      // The row tells the test that the body has begun.
      ctl.append_row(list);
      while (!release && !run.stop_requested()) run.wait_for(1ms);
    };
    (k.collect ? hooks.collect : hooks.apply) = body;
    open(std::move(hooks));
    click(k.button);
    // Checked with no wait in between: the click itself changes the caption.
    EXPECT_EQ(caption(k.button), q(k.running));
    ASSERT_TRUE(wait_until([&] { return c().row_count(list) == 1; }));
    EXPECT_EQ(status(site::status_part::work), q(k.working));
    // Lets the body return by itself, so the end texts come from a finished run and not from a
    // stop.
    release = true;
    ASSERT_TRUE(wait_until([&] { return caption(k.button) == q(k.idle); }));
    EXPECT_EQ(status(site::status_part::work), q(k.end));
    // The body refers to locals of this pass, so its thread must be gone before they are.
    ASSERT_TRUE(platform::LiveWorkers::wait_all(10s));
    delete window.data();
  }
}

TEST_F(WorkerProtocolTest, AStopByTheButtonEndsTheRunAtOnceAndKeepsItsRows) {
  RowWriter writer;
  open(bodies(writer.body()));
  click(names::collect_button);
  ASSERT_TRUE(wait_until([&] { return c().row_count(list) >= 5; }));
  click(names::collect_button);
  // Read straight after the click, before events are pumped, so a row that lands later shows up as
  // a difference below.
  const int rows_at_stop = c().row_count(list);
  EXPECT_EQ(caption(names::collect_button), q("开始采集"));
  EXPECT_EQ(status(site::status_part::work), q("工作状态：商品采集完成..."));
  ASSERT_TRUE(platform::LiveWorkers::wait_all(10s));
  testing::pump(50);
  EXPECT_EQ(c().row_count(list), rows_at_stop);
  EXPECT_EQ(writer.appended.load(), rows_at_stop);
  // The stop may fall between a row's append and its cell write.
  for (int row = 0; row + 1 < rows_at_stop; ++row) EXPECT_EQ(c().cell(list, row, site::column::number), "w") << row;
}

TEST_F(WorkerProtocolTest, TheTwoWorkersRunIndependently) {
  RowWriter applier;
  std::atomic<bool> release_collect{false};
  open(bodies(
      [&](Controls&, RunState& run) {
        while (!release_collect && !run.stop_requested()) run.wait_for(1ms);
      },
      applier.body()));
  // Both workers write to the same status part, so it shows the latest start or end, whichever
  // worker that came from.
  click(names::apply_button);
  click(names::collect_button);
  ASSERT_TRUE(wait_until([&] { return c().row_count(list) >= 3; }));
  // The collection ends by itself while the auto-apply runs on.
  release_collect = true;
  ASSERT_TRUE(wait_until([&] { return caption(names::collect_button) == q("开始采集"); }));
  EXPECT_EQ(caption(names::apply_button), q("停止申请"));
  EXPECT_EQ(status(site::status_part::work), q("工作状态：商品采集完成..."));
  // Rows still being added prove that the auto-apply itself runs on, not just that its caption
  // says so.
  const int before = c().row_count(list);
  ASSERT_TRUE(wait_until([&] { return c().row_count(list) > before; }));
  // Stopping the auto-apply leaves a new collection run alone.
  release_collect = false;
  click(names::collect_button);
  click(names::apply_button);
  EXPECT_EQ(caption(names::collect_button), q("停止采集"));
  EXPECT_TRUE(window->collect_running());
  EXPECT_EQ(status(site::status_part::work), q("工作状态：申请完毕"));
  click(names::collect_button);
}

TEST_F(WorkerProtocolTest, ANewRunMayStartWhileTheStoppedOneWindsDown) {
  // The first run is deaf to the stop for a while (a slow step), then tries
  // to write: that write must not land.
  std::atomic<int> started{0};
  std::atomic<bool> first_may_go{false};
  open(bodies([&](Controls& ctl, RunState& run) {
    // Numbers the runs, as both use this one body: the first ignores the stop, the second obeys
    // it.
    const int n = ++started;
    if (n == 1) {
      while (!first_may_go) std::this_thread::sleep_for(1ms);
      ctl.set_text(site::names::copies_label, "old run");
      ctl.append_row(list);
      return;
    }
    ctl.set_text(site::names::postage_label, "new run");
    while (!run.stop_requested()) run.wait_for(1ms);
  }));
  click(names::collect_button);
  ASSERT_TRUE(wait_until([&] { return started == 1; }));
  click(names::collect_button);  // stop
  click(names::collect_button);  // start again at once
  ASSERT_TRUE(wait_until([&] { return c().text(site::names::postage_label) == "new run"; }));
  // Released once the new run has written its label, so the old run's writes arrive while the new
  // one is active. They must be dropped, and the old run's end must not reset the caption or
  // status.
  first_may_go = true;
  testing::pump(100);
  EXPECT_EQ(c().text(site::names::copies_label), "");
  EXPECT_EQ(c().row_count(list), 0);
  EXPECT_EQ(caption(names::collect_button), q("停止采集"));
  EXPECT_EQ(status(site::status_part::work), q("工作状态：正在采集商品..."));
  click(names::collect_button);
}

TEST_F(WorkerProtocolTest, ClosingWithBothWorkersRunningStopsThemWritesNoStopTextAndOpensTheHomePage) {
  RowWriter collector, applier;
  open(bodies(collector.body(), applier.body()));
  click(names::collect_button);
  click(names::apply_button);
  ASSERT_TRUE(wait_until([&] { return collector.appended > 3 && applier.appended > 3; }));
  window->close();
  // Carries out a deletion that the close has left queued, as no event loop runs here to do it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(caption_at_close, gbk("停止采集") + "|" + gbk("停止申请"));
  // Whichever run started last wrote its working text; no end text follows.
  EXPECT_TRUE(status_at_close == q("工作状态：正在自动申请中...") ||
              status_at_close == q("工作状态：正在采集商品..."))
      << status_at_close.toStdString();
  EXPECT_TRUE(platform::LiveWorkers::wait_all(10s));
}

TEST_F(WorkerProtocolTest, ClosingWhileWorkersWaitOnTheWindowDoesNotDeadlock) {
  // The workers block in control operations that the window never gets to
  // run, because it is destroyed with the operations still queued.
  std::atomic<int> waiting{0};
  WorkerBody body = [&](Controls& ctl, RunState&) {
    ++waiting;
    // Ignores the stop on purpose: a body that keeps asking the window for a text is likely to be
    // waiting on it when it is destroyed.
    for (int i = 0; i < 1000; ++i) ctl.text(names::collect_button);
  };
  open(bodies(body, body));
  click(names::collect_button);
  click(names::apply_button);
  ASSERT_TRUE(wait_until([&] { return waiting == 2; }));
  delete window.data();
  // Operations left unanswered must still return to their workers, or the runs would not end
  // within the limit.
  EXPECT_TRUE(platform::LiveWorkers::wait_all(10s));
}

}  // namespace
}  // namespace tp::shell
