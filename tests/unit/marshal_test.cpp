/*
 * Drives control operations from worker threads against an in-memory set of controls and checks
 * which thread runs them, what they return and which ones are dropped. A worker's call goes
 * through RunControls to the ControlBridge, whose dispatcher queues it for the window thread; the
 * test body then looks at the controls through window.run or once the worker is joined. Operations
 * are cut off in two ways, by request_stop on the run and by close on the bridge. Pausing the
 * window holds an operation in the queue while one of the two happens.
 */
#include "controls/marshal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/memory_controls.h"
#include "support/queue_dispatcher.h"

namespace tp::platform {
namespace {

using namespace std::chrono_literals;
using testing::MemoryControls;
using testing::WindowThread;

// The order of the members matters: the bridge is built from `controls` and `window`, and `worker`
// from `bridge` and `run`, so each must be declared after what it uses.
struct Fixture {
  WindowThread window;
  MemoryControls controls;
  std::shared_ptr<ControlBridge> bridge =
      std::make_shared<ControlBridge>(controls, std::make_unique<WindowThread::Dispatcher>(window));
  std::shared_ptr<Run> run = std::make_shared<Run>();
  RunControls worker{bridge, run};

  ~Fixture() {
    // Nothing may still refer to `controls` once the test ends.
    window.run([&] { bridge->close(); });
  }
};

TEST(ControlBridge, WorkerOperationsRunOnTheWindowThread) {
  Fixture f;
  std::thread::id seen;
  // `seen` is a plain variable written on the window thread. Reading it after the join is sound
  // because the worker's last read had to wait for its answer.
  f.controls.on_operation = [&](const char*) { seen = std::this_thread::get_id(); };
  f.controls["编辑框_页数"].text = "10";

  std::thread worker([&] {
    EXPECT_EQ(f.worker.text("编辑框_页数"), "10");
    const int row = f.worker.append_row("list");
    f.worker.set_cell("list", row, 2, "abc");
    EXPECT_EQ(f.worker.cell("list", row, 2), "abc");
    // A row past the end reads as an empty string, not as an error.
    EXPECT_EQ(f.worker.cell("list", row + 5, 2), "");
  });
  worker.join();
  EXPECT_EQ(seen, f.window.id());
  ASSERT_EQ(f.controls.rows().size(), 1u);
}

// A row's tooltip and muted colour cross to the window like every other
// write, and not at all once the run is stopped.
TEST(ControlBridge, TipsAndMutedRowsAreCarriedAndDroppedAfterAStop) {
  Fixture f;
  std::vector<std::thread::id> seen;
  f.controls.on_operation = [&](const char*) { seen.push_back(std::this_thread::get_id()); };
  std::thread worker([&] {
    const int row = f.worker.append_row("list");
    f.worker.set_cell_tip("list", row, 7, "why");
    // The tip for the whole row is a fallback: column 7 keeps its own "why", while column 2, which
    // has none, shows "when".
    f.worker.set_cell_tip("list", row, Controls::whole_row, "when");
    f.worker.set_row_muted("list", row, true);
  });
  worker.join();
  for (const auto& id : seen) EXPECT_EQ(id, f.window.id());
  f.window.run([&] {
    EXPECT_EQ(f.controls.cell_tip(0, 7), "why");
    EXPECT_EQ(f.controls.cell_tip(0, 2), "when");
    EXPECT_TRUE(f.controls.row_muted(0));
    f.run->request_stop();
  });
  // A new thread using the same stopped run: its writes must return without waiting and change
  // nothing.
  std::thread stopped([&] {
    f.worker.set_cell_tip("list", 0, 7, "later");
    f.worker.set_row_muted("list", 0, false);
  });
  stopped.join();
  f.window.run([&] {
    EXPECT_EQ(f.controls.cell_tip(0, 7), "why");
    EXPECT_TRUE(f.controls.row_muted(0));
  });
}

TEST(ControlBridge, NothingOfAStoppedRunTakesEffectAfterTheStopHandler) {
  Fixture f;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    while (!f.run->stop_requested()) {
      const int row = f.worker.append_row("list");
      f.worker.set_cell("list", row, 0, "x");
    }
    done = true;
  });
  // Let some rows in, then stop from the window thread and note what is there.
  for (std::size_t n = 0; n < 20;) f.window.run([&] { n = f.controls.rows().size(); });
  std::size_t rows_at_stop = 0;
  // The stop and the count share one window operation, so no queued append can run between them
  // and make the count too low.
  f.window.run([&] {
    f.run->request_stop();
    rows_at_stop = f.controls.rows().size();
  });
  worker.join();
  // Drain whatever the worker had queued before it saw the stop.
  f.window.run([] {});
  EXPECT_TRUE(done);
  EXPECT_EQ(f.controls.rows().size(), rows_at_stop);
}

TEST(ControlBridge, StopAndCloseWakeAWorkerWaitingOnABusyWindow) {
  for (bool by_close : {false, true}) {
    SCOPED_TRACE(by_close ? "close" : "stop");
    Fixture f;
    f.controls["标签"].text = "never read";
    // With the window paused the read stays queued, so only the stop or the close can let the
    // worker go.
    f.window.pause(true);
    std::atomic<bool> returned{false};
    std::string read = "unset";
    std::thread worker([&] {
      read = f.worker.text("标签");
      returned = true;
    });
    while (f.window.queued() == 0) std::this_thread::yield();
    if (by_close) {
      f.bridge->close();  // as the window does on its way out
    } else {
      f.run->request_stop();
    }
    // The join comes before the window resumes; a worker that was not woken would hang the test
    // here.
    worker.join();
    EXPECT_TRUE(returned);
    // The default has replaced "unset", and the control's real text was not fetched.
    EXPECT_EQ(read, "");
    f.window.pause(false);
    f.window.run([] {});
  }
}

TEST(ControlBridge, OperationsAfterCloseAreDroppedAndReadDefaults) {
  Fixture f;
  f.controls["组合框"].combo = 1;
  f.window.run([&] { f.bridge->close(); });
  std::thread worker([&] {
    // The control holds index 1, so -1 can only be the default for a dropped read.
    EXPECT_EQ(f.worker.combo_index("组合框"), -1);
    EXPECT_EQ(f.worker.append_row("list"), -1);
    f.worker.set_status(0, "late");
  });
  worker.join();
  f.window.run([] {});
  EXPECT_TRUE(f.controls.rows().empty());
  EXPECT_EQ(f.controls.status()[0], "");
}

TEST(ControlBridge, APostedOperationIsQueuedInOrderAndDroppedAfterAStopOrClose) {
  enum class End { runs, stop, close };
  for (End end : {End::runs, End::stop, End::close}) {
    SCOPED_TRACE(static_cast<int>(end));
    Fixture f;
    f.window.pause(true);
    // Returns while the window is busy: nothing waits for the operation.
    std::thread worker([&] {
      f.worker.post_atomically([](Controls& c) { c.set_text("标签", "first"); });
      f.worker.post_atomically([](Controls& c) {
        c.set_text("标签", c.text("标签") + " then second");
        c.append_row("list");
      });
    });
    // Joining while the window is still paused proves that posting does not wait.
    worker.join();
    EXPECT_EQ(f.window.queued(), 2u);
    if (end == End::stop) f.run->request_stop();
    if (end == End::close) f.bridge->close();
    f.window.pause(false);
    f.window.run([] {});
    // The second operation reads what the first wrote, so this text comes out only if both ran in
    // the order they were posted.
    EXPECT_EQ(f.controls["标签"].text, end == End::runs ? "first then second" : "");
    EXPECT_EQ(f.controls.rows().size(), end == End::runs ? 1u : 0u);
  }
}

TEST(ControlBridge, AtomicallyIsAllOrNothing) {
  Fixture f;
  std::thread worker([&] {
    // Both writes travel as one queued operation and act on the controls directly.
    f.worker.atomically([](Controls& c) {
      c.set_text("a", "1");
      c.set_status(1, "2");
    });
  });
  worker.join();
  EXPECT_EQ(f.controls["a"].text, "1");
  EXPECT_EQ(f.controls.status()[1], "2");

  // Stopped while queued: neither half lands.
  f.window.pause(true);
  std::thread stopped([&] {
    f.worker.atomically([](Controls& c) {
      c.set_text("a", "3");
      c.set_status(1, "4");
    });
  });
  while (f.window.queued() == 0) std::this_thread::yield();
  f.run->request_stop();
  // The window is still paused, so it is the stop that releases the waiting worker.
  stopped.join();
  f.window.pause(false);
  f.window.run([] {});
  EXPECT_EQ(f.controls["a"].text, "1");
  EXPECT_EQ(f.controls.status()[1], "2");
}

TEST(RunWait, EndsEarlyOnStop) {
  platform::Run run;
  EXPECT_TRUE(run.wait_for(1ms));
  std::thread stopper([&] {
    std::this_thread::sleep_for(20ms);
    run.request_stop();
  });
  // True means the whole time passed and false that a stop cut it short. A wait that missed the
  // stop would block for an hour.
  EXPECT_FALSE(run.wait_for(std::chrono::hours(1)));
  stopper.join();
}

}  // namespace
}  // namespace tp::platform
