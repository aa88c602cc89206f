// The window's fronts on their own, over the bridge to a window thread that
// can be held busy: what lands in which window operation, and what a stop
// or a closed window drops.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "codepage/gbk_literal.h"
#include "controls/marshal.h"
#include "shell/apply_window.h"
#include "shell/collect_window.h"
#include "site/collect.h"
#include "site/list_schema.h"
#include "support/memory_controls.h"
#include "support/queue_dispatcher.h"
#include "web/text/number_text.h"
#include "web/text/text_ops.h"

namespace tp::shell {
namespace {

namespace names = site::names;
namespace column = site::column;
using codepage::gbk;
using testing::MemoryControls;
using testing::WindowThread;

// A window whose every bridged operation is numbered, so each control call
// shows the operation it came in: calls of one number landed together.
struct Window {
  // Window thread only (read by the test once the thread is drained).
  int operations = 0;
  int current = 0;  // 0: outside any bridged operation
  std::vector<std::pair<int, std::string>> calls;

  class Numbering final : public platform::Dispatcher {
   public:
    explicit Numbering(Window& w) : w_(w), inner_(w.thread) {}
    bool on_owner_thread() const override { return inner_.on_owner_thread(); }
    void post(std::function<void()> task) override {
      inner_.post([&w = w_, task = std::move(task)] {
        w.current = ++w.operations;
        task();
        w.current = 0;
      });
    }

   private:
    Window& w_;
    WindowThread::Dispatcher inner_;
  };

  WindowThread thread;
  MemoryControls controls;
  std::shared_ptr<platform::ControlBridge> bridge =
      std::make_shared<platform::ControlBridge>(controls, std::make_unique<Numbering>(*this));
  std::shared_ptr<platform::Run> run = std::make_shared<platform::Run>();
  platform::RunControls worker{bridge, run};

  Window() {
    controls.on_operation = [this](const char* op) {
      if (current > 0) calls.emplace_back(current, op);
    };
  }
  ~Window() {
    thread.pause(false);
    thread.run([&] { bridge->close(); });
  }
  // Every operation queued so far has run.
  void drain() { thread.run([] {}); }
  // The operation of each call named `op`, in order.
  std::vector<int> operations_of(const std::string& op) const {
    std::vector<int> out;
    for (const auto& [n, name] : calls) {
      if (name == op) out.push_back(n);
    }
    return out;
  }
  // The calls of operation `n` before its first row, in order.
  std::vector<std::string> before_rows(int n) const {
    std::vector<std::string> out;
    for (const auto& [at, name] : calls) {
      if (at != n) continue;
      if (name == "append_row") break;
      out.push_back(name);
    }
    return out;
  }
  std::vector<std::string> column_of(int col) {
    std::vector<std::string> out;
    for (const auto& row : controls.rows()) out.push_back(row.cells[static_cast<std::size_t>(col)]);
    return out;
  }
};

site::ListItem item(const std::string& id, const std::string& name, const std::string& copies = "50") {
  return {.name = name, .copies = copies, .applicants = "3", .postage = "包邮", .id = id,
          .address = "http://detail.trial.test:8080/" + id + ".html"};
}

site::ListedPage listed(std::vector<site::ListItem> items) { return {.items = std::move(items), .counted = true}; }

void copies_filter(MemoryControls& c, bool on, const std::string& above) {
  c[names::copies_filter_check].checked = on;
  c[names::copies_edit].text = above;
}

TEST(WindowFrontsCollect, APagesRowsAndItsFilterReadLandInOneOperation) {
  Window w;
  copies_filter(w.controls, true, "10");
  WindowCollectFront front(w.worker);
  // From a thread that is not the window's, as a run calls it.
  std::thread run([&] {
    front.list(listed({item("1", "保湿面膜·①号"), item("2", "few", "5"), item("3", "温度计")}));
    front.list(listed({item("4", "四"), item("5", "五")}));
  });
  run.join();
  w.drain();

  EXPECT_EQ(w.column_of(column::item_id), (std::vector<std::string>{"1", "3", "4", "5"}));
  EXPECT_EQ(w.column_of(column::name),
            (std::vector<std::string>{gbk("保湿面膜·①号"), gbk("温度计"), gbk("四"), gbk("五")}));
  EXPECT_EQ(w.column_of(column::number), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(w.operations, 2);
  EXPECT_EQ(w.operations_of("append_row"), (std::vector<int>{1, 1, 2, 2}));
  for (const int n : {1, 2}) {
    SCOPED_TRACE(n);
    // Both filters, and the edit of the one that is on, read first.
    EXPECT_EQ(w.before_rows(n), (std::vector<std::string>{"checked", "text", "checked"}));
  }
}

// The filters are the window's as the page's operation runs, not as they
// stood when the run handed the page over: a change the member makes while
// the window is busy applies to the pages listed after it.
TEST(WindowFrontsCollect, TheFiltersApplyAsThePagesOperationRuns) {
  const struct {
    bool on_before;
    const char* above_before;
    bool on_after;
    const char* above_after;
    std::vector<std::string> ids;
  } cases[] = {
      {false, "", true, "10", {"1", "2", "3"}},
      {true, "10", false, "10", {"1", "3", "4"}},
      {true, "10", true, "60", {"1", "3"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.on_before) + k.above_before + " then " + std::to_string(k.on_after) +
                 k.above_after);
    Window w;
    copies_filter(w.controls, k.on_before, k.above_before);
    WindowCollectFront front(w.worker);
    w.thread.pause(true);
    std::thread first([&] { front.list(listed({item("1", "a", "50"), item("2", "b", "5")})); });
    first.join();
    // The member's change, queued between the two pages.
    w.thread.post([&] { copies_filter(w.controls, k.on_after, k.above_after); });
    std::thread second([&] { front.list(listed({item("3", "c", "70"), item("4", "d", "5")})); });
    second.join();
    EXPECT_EQ(w.thread.queued(), 3u);
    EXPECT_TRUE(w.controls.rows().empty());
    w.thread.pause(false);
    w.drain();
    EXPECT_EQ(w.column_of(column::item_id), k.ids);
  }
}

TEST(WindowFrontsCollect, AStopOrACloseDropsThePagesQueued) {
  for (const bool by_close : {false, true}) {
    SCOPED_TRACE(by_close ? "close" : "stop");
    Window w;
    WindowCollectFront front(w.worker);
    w.thread.pause(true);
    std::thread run([&] {
      front.list(listed({item("1", "a"), item("2", "b")}));
      front.list(listed({item("3", "c")}));
    });
    run.join();
    EXPECT_EQ(w.thread.queued(), 2u);
    if (by_close) {
      w.bridge->close();
    } else {
      w.run->request_stop();
    }
    w.thread.pause(false);
    w.drain();
    EXPECT_TRUE(w.controls.rows().empty());
    EXPECT_TRUE(w.operations_of("append_row").empty());
  }
}

// The limit as the window has it when the operation runs; "no limit" when
// it never runs, so a run waiting for it goes on.
TEST(WindowFrontsCollect, ThePageLimitIsNoLimitWhenItsOperationIsDropped) {
  enum class End { runs, stop, close };
  const struct {
    const char* what;
    bool on;
    const char* limit;
    End end;
    std::optional<int> answer;
  } cases[] = {
      {"on", true, "3", End::runs, 3},
      {"on, not a number", true, "abc", End::runs, 0},
      {"off", false, "3", End::runs, std::nullopt},
      {"stopped", true, "3", End::stop, std::nullopt},
      {"closed", true, "3", End::close, std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Window w;
    w.controls[names::page_limit_check].checked = k.on;
    w.controls[names::page_limit_edit].text = k.limit;
    WindowCollectFront front(w.worker);
    w.thread.pause(true);
    site::PageLimitAnswer answer;
    std::thread run([&] { answer = front.page_limit(); });
    run.join();
    if (k.end == End::stop) w.run->request_stop();
    if (k.end == End::close) w.bridge->close();
    w.thread.pause(false);
    w.drain();
    // Waited for with a token no one stops: the answer itself has come.
    const std::optional<std::optional<int>> got = answer->wait(std::stop_token());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, k.answer);
  }
}

// The window closes while the run waits for page 1's limit: the run goes on
// without one to the last page, and nothing more reaches the window.
TEST(WindowFrontsCollect, ARunWaitingForTheLimitGoesOnWhenTheWindowCloses) {
  Window w;
  w.controls[names::page_limit_check].checked = true;
  w.controls[names::page_limit_edit].text = "1";
  const site::Settings settings = site::Settings::for_domain("trial.test:8080");
  std::vector<int> requested;
  std::promise<void> busy;
  const site::ListPageFetch fetch = [&](const std::string& url, const std::string&, std::stop_token) {
    const int n = web::text_to_int(web::text_between(url, "list-", ".html"));
    requested.push_back(n);
    // Busy from page 1's request on: its limit stays queued.
    if (requested.size() == 2) {
      w.thread.pause(true);
      busy.set_value();
    }
    return "<div>共3页</div><dd class=\"item\"><a href=\"http://detail.trial.test:8080/" + std::to_string(n) +
           ".html\" title=\"x\">x</a></dd>";
  };
  WindowCollectFront front(w.worker);
  std::thread run([&] { site::collect_pages(front, *w.run, settings, fetch); });
  busy.get_future().wait();
  while (w.thread.queued() == 0) std::this_thread::yield();
  w.bridge->close();
  w.thread.pause(false);
  run.join();
  w.drain();
  EXPECT_EQ(requested, (std::vector<int>{1, 1, 2, 3}));
  EXPECT_TRUE(w.controls.rows().empty());
}

void add_row(MemoryControls& c, const std::string& id, bool ticked) {
  const int row = c.append_row("");
  c.set_cell("", row, column::item_id, id);
  c.set_cell("", row, column::item_address, "http://detail.trial.test:8080/" + id + ".html");
  c.set_row_checked("", row, ticked);
}

std::string total(const char* label, int count) {
  return gbk(label) + web::int_to_text(count) + gbk(site::texts::count_unit);
}

// A row's outcome cell, its reason, the totals, the pause and the next row
// all in one window operation. The cell is the window's GBK text; the
// reason goes to the tooltip as UTF-8, so a character GBK lacks survives.
TEST(WindowFrontsApply, AnOutcomeItsTotalsAndThePauseLandInOneOperation) {
  const std::string gift = "\xF0\x9F\x8E\x81";  // U+1F381, which GBK lacks
  const struct {
    const char* what;
    bool ticked;
    site::ApplyResult result;
    bool read_pause;
    const char* interval;
    std::string cell, tip;
    int ok, failed;  // steps of the totals
    int pause_ms;
    bool next;  // the next row read with the outcome
  } cases[] = {
      {"refused", true, {.reason = "BAD_CACHE_KEY", .message = "礼物" + gift + "已领完"}, true, "0",
       gbk("申请失败"), "BAD_CACHE_KEY: 礼物" + gift + "已领完", 0, 1, 0, true},
      {"refused, pausing", true, {.reason = "HTTP 503"}, true, "250", gbk("申请失败"), "HTTP 503", 0, 1, 250,
       false},
      {"applied", true, {.succeeded = true}, true, "250", gbk("申请成功"), "", 1, 0, 250, false},
      {"the pause not asked for", true, {.succeeded = true}, false, "250", gbk("申请成功"), "", 1, 0, 0, true},
      {"not ticked", false, {}, true, "0", "", "earlier reason", 0, 0, 0, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Window w;
    add_row(w.controls, "1", k.ticked);
    add_row(w.controls, "2", true);
    w.controls.set_cell_tip("", 0, column::outcome, "earlier reason");
    w.controls[names::interval_edit].text = k.interval;
    WindowApplyFront front(w.worker);
    const int ok = apply_ok_count.load(), failed = apply_fail_count.load();
    site::RowOutcome outcome{.row = 0, .rows = 2, .item = {.ticked = k.ticked, .id = "1"}, .result = k.result};
    site::AfterOutcome after;
    std::thread run([&] { after = front.outcome(outcome, k.read_pause); });
    run.join();
    w.drain();

    EXPECT_EQ(w.controls.rows()[0].cells[column::outcome], k.cell);
    EXPECT_EQ(w.controls.cell_tip(0, column::outcome), k.tip);
    EXPECT_EQ(apply_ok_count.load(), ok + k.ok);
    EXPECT_EQ(apply_fail_count.load(), failed + k.failed);
    EXPECT_EQ(w.controls.status()[site::status_part::applied_ok], total(site::texts::ok_total_label, ok + k.ok));
    EXPECT_EQ(w.controls.status()[site::status_part::applied_failed],
              total(site::texts::failed_total_label, failed + k.failed));
    EXPECT_EQ(after.pause_ms, k.pause_ms);
    ASSERT_EQ(after.next.has_value(), k.next);
    if (k.next) {
      EXPECT_TRUE(after.next->ticked);
      EXPECT_EQ(after.next->id, "2");
    }
    // One operation holds it all.
    EXPECT_EQ(w.operations, 1);
    std::map<std::string, int> seen;
    for (const auto& [n, op] : w.calls) {
      EXPECT_EQ(n, 1) << op;
      ++seen[op];
    }
    EXPECT_EQ(seen["set_status"], 2);
    EXPECT_EQ(seen["set_cell"], k.ticked ? 1 : 0);
    EXPECT_EQ(seen["set_cell_tip"], k.ticked ? 1 : 0);
    EXPECT_EQ(seen["text"], k.read_pause ? 1 : 0);
    EXPECT_EQ(seen["row_checked"], k.next ? 1 : 0);
  }
}

// Stopped while the window is busy: neither the outcome nor a step of the
// totals lands, and the run is not left waiting.
TEST(WindowFrontsApply, AStoppedOutcomeLandsNothing) {
  Window w;
  add_row(w.controls, "1", true);
  w.controls.status()[site::status_part::applied_failed] = "untouched";
  WindowApplyFront front(w.worker);
  const int failed = apply_fail_count.load();
  w.thread.pause(true);
  site::AfterOutcome after{.pause_ms = -1};
  std::thread run([&] {
    after = front.outcome({.row = 0, .rows = 1, .item = {.ticked = true, .id = "1"}, .result = {.reason = "X"}},
                          true);
  });
  while (w.thread.queued() == 0) std::this_thread::yield();
  w.run->request_stop();
  run.join();
  w.thread.pause(false);
  w.drain();
  EXPECT_EQ(after.pause_ms, 0);
  EXPECT_FALSE(after.next.has_value());
  EXPECT_EQ(apply_fail_count.load(), failed);
  EXPECT_EQ(w.controls.rows()[0].cells[column::outcome], "");
  EXPECT_EQ(w.controls.status()[site::status_part::applied_failed], "untouched");
}

}  // namespace
}  // namespace tp::shell
