// Collecting 200 list pages of 40 items from the simulator into the list of
// a real window, against one curl process fetching the same 201 addresses,
// in the same run; and the longest time the window thread is busy with one
// event meanwhile. Over https with TP_BENCH_TLS set (bench_window.h).
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bench_window.h"
#include "platform/memory_tuning.h"
#include "toolkit/app_style.h"
#include "shell/collect_window.h"
#include "site/collect.h"
#include "timing_app.h"

namespace {

using Clock = std::chrono::steady_clock;

using TimingApp = tp::bench::TimingApp;
using tp::bench::ms;

// Forwards to the worker's controls and times the operations that wait for
// the window thread.
class TimedControls final : public tp::platform::Controls {
 public:
  // Holds only a reference, so the wrapped controls must outlive this object. The worker below
  // declares them first for that reason.
  explicit TimedControls(tp::platform::Controls& inner) : c_(inner) {}
  // A plain sum without a lock, so the calls must come from one thread at a time.
  Clock::duration waiting{};
  // Runs one operation and adds its duration to waiting. The result is held in a variable so that
  // the clock can be read after the call, which means f must return a value. Operations without a
  // result therefore return a dummy 0. If f throws, its time is not added.
  template <class F>
  auto timed(F f) {
    const auto t = Clock::now();
    auto r = f();
    waiting += Clock::now() - t;
    return r;
  }

  std::string text(std::string_view n) override { return timed([&] { return c_.text(n); }); }
  void set_text(std::string_view n, const std::string& t) override { timed([&] { c_.set_text(n, t); return 0; }); }
  bool checked(std::string_view n) override { return timed([&] { return c_.checked(n); }); }
  int combo_index(std::string_view n) override { return timed([&] { return c_.combo_index(n); }); }
  bool enabled(std::string_view n) override { return timed([&] { return c_.enabled(n); }); }
  void set_enabled(std::string_view n, bool on) override { timed([&] { c_.set_enabled(n, on); return 0; }); }
  bool visible(std::string_view n) override { return timed([&] { return c_.visible(n); }); }
  void set_visible(std::string_view n, bool on) override { timed([&] { c_.set_visible(n, on); return 0; }); }
  void set_picture(std::string_view n, const std::string& b) override { timed([&] { c_.set_picture(n, b); return 0; }); }
  void set_picture_pixels(std::string_view n, const tp::platform::Picture& p) override {
    timed([&] { c_.set_picture_pixels(n, p); return 0; });
  }
  int row_count(std::string_view l) override { return timed([&] { return c_.row_count(l); }); }
  int append_row(std::string_view l) override { return timed([&] { return c_.append_row(l); }); }
  std::string cell(std::string_view l, int r, int col) override { return timed([&] { return c_.cell(l, r, col); }); }
  void set_cell(std::string_view l, int r, int col, std::string_view t) override {
    timed([&] { c_.set_cell(l, r, col, t); return 0; });
  }
  bool row_checked(std::string_view l, int r) override { return timed([&] { return c_.row_checked(l, r); }); }
  void set_row_checked(std::string_view l, int r, bool on) override {
    timed([&] { c_.set_row_checked(l, r, on); return 0; });
  }
  int selected_row(std::string_view l) override { return timed([&] { return c_.selected_row(l); }); }
  void clear_rows(std::string_view l) override { timed([&] { c_.clear_rows(l); return 0; }); }
  int column_width(std::string_view l, int col) override { return timed([&] { return c_.column_width(l, col); }); }
  void set_column_width(std::string_view l, int col, int w) override {
    timed([&] { c_.set_column_width(l, col, w); return 0; });
  }
  void set_cell_tip(std::string_view l, int r, int col, std::string_view t) override {
    timed([&] { c_.set_cell_tip(l, r, col, t); return 0; });
  }
  void set_row_muted(std::string_view l, int r, bool on) override {
    timed([&] { c_.set_row_muted(l, r, on); return 0; });
  }
  void set_status(int part, const std::string& t) override { timed([&] { c_.set_status(part, t); return 0; }); }
  // The whole batch counts as one wait. The ops get the Controls that c_ hands them, not this
  // wrapper, so calls made inside the batch are not added a second time.
  void atomically(const std::function<void(Controls&)>& ops) override {
    timed([&] { c_.atomically(ops); return 0; });
  }
  // Counts the time until the call returns. Whatever the ops take after that is not part of
  // waiting.
  void post_atomically(std::function<void(Controls&)> ops) override {
    timed([&] { c_.post_atomically(std::move(ops)); return 0; });
  }

 private:
  tp::platform::Controls& c_;
};

}  // namespace

int main(int argc, char** argv) {
  constexpr int pages = 200;
  constexpr int per_page = 40;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  tp::platform::keep_freed_memory();
  TimingApp app(argc, argv);
  tp::platform::qt::apply_app_style(app);
  tp::bench::BenchWindow w({"--pages", std::to_string(pages), "--per-page", std::to_string(per_page)},
                           tp::bench::tls_wanted());
  const tp::site::Settings& settings = w.settings;
  auto& bridge = w.bridge;
  // The member presses the button on a window that is already painted.
  tp::bench::BenchWindow::settle();
  app.measuring = true;
  auto run = std::make_shared<tp::platform::Run>();

  Clock::duration collect{};
  Clock::duration fetching{};
  Clock::duration waiting{};
  std::thread worker([&] {
    tp::platform::RunControls run_controls(bridge, run);
    TimedControls worker_controls(run_controls);
    const auto begin = Clock::now();
    tp::shell::WindowCollectFront front(worker_controls);
    tp::site::collect_pages(front, *run, settings,
                            [&](const std::string& url, const std::string& extra, std::stop_token stop) {
                              const auto t = Clock::now();
                              std::string body = tp::site::fetch_list_page(url, extra, std::move(stop));
                              fetching += Clock::now() - t;
                              return body;
                            });
    collect = Clock::now() - begin;
    waiting = worker_controls.waiting;
    QMetaObject::invokeMethod(&app, [] { QApplication::quit(); }, Qt::QueuedConnection);
  });
  app.exec();
  worker.join();
  const int rows = w.controls.row_count(tp::shell::names::item_list);
  const tp::bench::WireCounts program_wire = w.wire();
  // The requests as the site received them, byte for byte and in order, for
  // comparing the wire of two builds.
  if (const char* log = std::getenv("TP_BENCH_REQUEST_LOG")) {
    std::ofstream out(log, std::ios::binary);
    for (const auto& r : w.sim.requests()) out << r.raw << '\n';
  }

  const tp::site::CollectQuery query{"1", "0", "0", "0", "desc", ""};
  std::vector<std::string> urls{tp::site::list_page_url(settings, query, 1)};
  for (int page = 1; page <= pages; ++page) urls.push_back(tp::site::list_page_url(settings, query, page));
  std::string config = w.curl_options();
  for (const std::string& url : urls) config += "url = \"" + url + "\"\noutput = \"/dev/null\"\n";
  const double curl = tp::bench::curl_process_ms(config);
  const tp::bench::WireCounts curl_wire = w.wire_since(program_wire);

  std::printf("site over:                    %s\n", w.scheme());
  std::printf("rows collected:               %d (expected %d)\n", rows, pages * per_page);
  std::printf("collection, 201 requests:     %.1f ms\n", ms(collect));
  std::printf("curl process, same 201 URLs:  %.1f ms\n", curl);
  std::printf("ratio collection / curl:      %.2f (%s; target <= 1.2)\n", ms(collect) / curl, w.scheme());
  std::printf("%s\n", w.wire_line(program_wire, curl_wire).c_str());
  std::printf("  of which in the page request: %.1f ms\n", ms(fetching));
  // Control calls only: the page limit's answer, awaited inside the
  // collection after the page is read, is not counted here.
  std::printf("  of which in control calls:    %.1f ms\n", ms(waiting));
  std::printf("longest window-thread event:  %.2f ms (%s)\n", ms(app.longest), app.longest_what.c_str());
  return rows == pages * per_page ? 0 : 1;
}
