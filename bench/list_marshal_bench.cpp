// 50,000 list rows appended by a worker through the control operations,
// against the same number of empty marshalled operations; and the longest
// time the window thread is busy with one event while that happens.
#include <QApplication>

#include "timing_app.h"
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "controls/marshal.h"
#include "toolkit/app_style.h"
#include "toolkit/qt_controls.h"
#include "toolkit/qt_dispatcher.h"
#include "shell/window_layout.h"
#include "site/list_schema.h"
#include "codepage/gbk_literal.h"

namespace {

using Clock = std::chrono::steady_clock;
using tp::platform::Controls;

using TimingApp = tp::bench::TimingApp;

constexpr int rows = 50'000;
constexpr int ops_per_row = 8;  // append and seven cell writes

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs body on a new thread while the calling thread runs the event loop, which has to turn for
// marshalled operations to be served. The queued quit ends the loop, and join() comes before took
// is read. The duration covers body alone, not the start or end of the thread.
template <class Body>
Clock::duration run_worker(TimingApp& app, Body body) {
  Clock::duration took{};
  std::thread worker([&] {
    const auto begin = Clock::now();
    body();
    took = Clock::now() - begin;
    QMetaObject::invokeMethod(&app, [] { QApplication::quit(); }, Qt::QueuedConnection);
  });
  app.exec();
  worker.join();
  return took;
}

}  // namespace

// Two runs share one window and one bridge: first the empty operations as a baseline, then the
// real rows.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TimingApp app(argc, argv);
  tp::platform::qt::apply_app_style(app);
  QWidget window;
  tp::platform::qt::QtControls controls(&window, tp::shell::main_window_table);
  window.resize(677, 605);
  window.show();
  auto bridge = std::make_shared<tp::platform::ControlBridge>(
      controls, std::make_unique<tp::platform::qt::QtDispatcher>(&window));
  auto run = std::make_shared<tp::platform::Run>();
  // Created here once and used by both workers. They never overlap, because run_worker joins its
  // thread before it returns.
  tp::platform::RunControls worker(bridge, run);
  const char* list = tp::shell::names::item_list;

  // 50,000 * 8 = 400,000 operations that do nothing, so their time is the cost of marshalling
  // alone. They run before measuring is switched on and stay out of the longest event.
  const auto empty = run_worker(app, [&] {
    for (int i = 0; i < rows * ops_per_row; ++i) worker.atomically([](Controls&) {});
  });

  // Converted once outside the timed body, so this conversion is not charged to the rows.
  const std::string name = tp::codepage::gbk("保湿补水面膜 10片装");
  app.measuring = true;
  const auto filled = run_worker(app, [&] {
    for (int i = 0; i < rows; ++i) {
      // The row number is needed for the seven writes that follow, so this call has to wait for
      // the window thread's answer.
      const int row = worker.append_row(list);
      worker.set_cell(list, row, tp::site::column::number, std::to_string(i + 1));
      worker.set_cell(list, row, tp::site::column::name, name);
      worker.set_cell(list, row, tp::site::column::copies, "20");
      worker.set_cell(list, row, tp::site::column::applicants, "1532");
      worker.set_cell(list, row, tp::site::column::postage, tp::codepage::gbk("包邮"));
      worker.set_cell(list, row, tp::site::column::item_id, "123456");
      worker.set_cell(list, row, tp::site::column::item_address, "http://detail.trial.localhost:18731/123456.html");
    }
  });
  app.measuring = false;

  std::printf("rows in list:                 %d\n", controls.row_count(list));
  std::printf("empty marshalled ops (%d): %.3f s (%.1f us/op)\n", rows * ops_per_row, seconds(empty),
              seconds(empty) * 1e6 / (rows * ops_per_row));
  // Seconds to microseconds per operation: 2 s over 400,000 operations is 5.0 us.
  std::printf("50,000 rows x 8 ops:          %.3f s (%.1f us/op)\n", seconds(filled),
              seconds(filled) * 1e6 / (rows * ops_per_row));
  // Both runs make the same number of operations, so the ratio of the totals is also the ratio per
  // operation.
  std::printf("ratio rows / empty:           %.2f (target <= 2)\n", seconds(filled) / seconds(empty));
  std::printf("longest window-thread event:  %.2f ms (target <= 16; %s)\n", seconds(app.longest) * 1e3,
              app.longest_what.c_str());
  // Closed while the window and the controls it refers to still exist, since they are destroyed
  // when main returns.
  bridge->close();
  return 0;
}
