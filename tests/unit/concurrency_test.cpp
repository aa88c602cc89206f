// Threads that meet in shared state, as in the program: the collection and
// apply workers and a login folding answers into the session cookies, and a
// stop and a close of the window racing workers in the control bridge. The
// thread sanitizer build runs these to find data races.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "controls/marshal.h"
#include "platform/one_shot.h"
#include "support/memory_controls.h"
#include "support/queue_dispatcher.h"
#include "web/cookies.h"

namespace tp {
namespace {

using testing::MemoryControls;
using testing::WindowThread;

// A worker waits for the window's answer on another thread: it gets the first
// answer, later ones change nothing, and a stop ends a wait that no answer
// would end.
TEST(OneShot, TheFirstValueWinsAndAStopEndsTheWait) {
  platform::OneShot<std::string> answer;
  std::thread window([&] {
    answer.set("first");
    answer.set("second");
  });
  std::stop_source never;
  EXPECT_EQ(answer.wait(never.get_token()), "first");
  window.join();
  EXPECT_EQ(answer.wait(never.get_token()), "first");

  platform::OneShot<bool> unanswered;
  std::stop_source stop;
  std::thread stopper([&] { stop.request_stop(); });
  EXPECT_EQ(unanswered.wait(stop.get_token()), std::nullopt);
  stopper.join();
}

TEST(SessionCookies, TwoWorkersAndALoginMergeWithoutLosingAnUpdate) {
  web::SharedCookieText text;
  text.set("trial_sid=old; keep=1");
  constexpr int kEach = 300;
  // Entries are built by appending: "a" + std::to_string(i) trips GCC 12's
  // -Wrestrict at -O3.
  auto worker = [&](char prefix) {
    for (int i = 0; i < kEach; ++i) {
      const std::string sent = text.copy_for(true);  // what a request sends
      (void)sent;
      std::string entry(1, prefix);
      entry.append(std::to_string(i)).append("=").append(std::to_string(i));
      text.merge(entry);
    }
  };
  std::thread collect(worker, 'a');
  std::thread apply(worker, 'b');
  std::thread login([&] {
    for (int i = 0; i < kEach; ++i) text.merge("trial_sid=s" + std::to_string(i));
  });
  collect.join();
  apply.join();
  login.join();

  const std::string result = text.copy_for(true);
  auto has = [&](const std::string& entry) {
    const std::string padded = "; " + result + ";";
    return padded.find("; " + entry + ";") != std::string::npos;
  };
  EXPECT_TRUE(has("keep=1"));
  EXPECT_TRUE(has("trial_sid=s" + std::to_string(kEach - 1)));
  EXPECT_FALSE(has("trial_sid=old"));
  for (int i = 0; i < kEach; ++i) {
    for (char prefix : {'a', 'b'}) {
      std::string entry(1, prefix);
      entry.append(std::to_string(i)).append("=").append(std::to_string(i));
      ASSERT_TRUE(has(entry)) << entry;
    }
  }
}

// Two workers append rows as fast as they can; one run is stopped and then
// the window closes while both are mid-operation. Each returns, and nothing
// of a run takes effect after its stop, nor of any run after the close.
TEST(ControlBridge, AStopAndACloseRacingTwoWorkers) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    WindowThread window;
    MemoryControls controls;
    auto bridge = std::make_shared<platform::ControlBridge>(controls, std::make_unique<WindowThread::Dispatcher>(window));
    auto stopped_run = std::make_shared<platform::Run>();
    auto other_run = std::make_shared<platform::Run>();
    std::atomic<int> started{0};
    // Each row is tagged with its worker in the same operation that adds it.
    auto work = [&](std::shared_ptr<platform::Run> run, std::string tag) {
      platform::RunControls c(bridge, run);
      for (int i = 0; i < 100000 && !run->stop_requested(); ++i) {
        c.atomically([&](platform::Controls& w) { w.set_cell("list", w.append_row("list"), 0, tag); });
        c.set_status(1, std::to_string(i));
        // A closed window answers with defaults: no rows, though this worker
        // added some, so it is done.
        if (c.row_count("list") == 0) break;
        if (i == 10) started.fetch_add(1);
      }
    };
    std::thread a(work, stopped_run, "a");
    std::thread b(work, other_run, "b");
    while (started.load() < 2) std::this_thread::yield();

    std::size_t rows_at_stop = 0, rows_at_close = 0;
    auto count = [&](const std::string& tag) {
      std::size_t n = 0;
      for (const auto& row : controls.rows()) n += !row.cells.empty() && row.cells[0] == tag;
      return n;
    };
    window.run([&] {  // the stop handler, on the window thread
      stopped_run->request_stop();
      rows_at_stop = count("a");
    });
    window.run([&] {
      bridge->close();
      rows_at_close = controls.rows().size();
    });
    a.join();
    b.join();
    window.run([] {});
    EXPECT_EQ(count("a"), rows_at_stop);
    EXPECT_EQ(controls.rows().size(), rows_at_close);
  }
}

}  // namespace
}  // namespace tp
