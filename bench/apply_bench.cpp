// An apply run over 1,000 ticked rows at interval 0 in a real window against
// the simulator, against one curl process making the same 2,000 requests on
// one connection; how soon a stop abandons a request in flight; and the
// longest time the window thread is busy with one event during the run.
// Over https with TP_BENCH_TLS set (bench_window.h).
#include <algorithm>
#include <sstream>
#include <thread>

#include "shell/collect_window.h"
#include "shell/apply_window.h"
#include "bench_window.h"
#include "platform/memory_tuning.h"
#include "toolkit/app_style.h"
#include "site/account_login.h"
#include "site/auto_apply.h"
#include "site/collect.h"
#include "timing_app.h"
#include "web/cookies.h"
#include "site/list_schema.h"
#include "web/text/clock_text.h"
#include "codepage/gbk_literal.h"

namespace {

using tp::bench::Clock;
using tp::bench::ms;
using tp::shell::names::item_list;

// The same exchanges for one curl process: item page, then the post, per row.
// `options` go into each transfer, since "next" resets them.
std::string curl_config(const std::vector<std::pair<std::string, std::string>>& items, const tp::site::Settings& s,
                        const std::string& cookies, const std::string& options) {
  std::ostringstream out;
  for (const auto& [id, address] : items) {
    if (out.tellp() > 0) out << "next\n";
    out << options << "header = \"Cookie: " << cookies << "\"\noutput = \"/dev/null\"\nurl = \"" << address
        << "\"\n";
    out << "next\n" << options << "header = \"Cookie: " << cookies << "\"\noutput = \"/dev/null\"\n"
        << "url = \"" << tp::site::apply_url(s, id, tp::web::timestamp_text(false)) << "\"\n"
        << "data = \"cache_key=0123456789abcdef0123456789abcdef\"\n";
  }
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int pages = 25;
  constexpr int per_page = 40;
  constexpr int rows_wanted = pages * per_page;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  tp::platform::keep_freed_memory();
  tp::bench::TimingApp app(argc, argv);
  tp::platform::qt::apply_app_style(app);
  tp::bench::BenchWindow w({"--pages", std::to_string(pages), "--per-page", std::to_string(per_page)},
                           tp::bench::tls_wanted());
  auto& controls = w.controls;

  // The list to apply for, collected beforehand, all ticked.
  {
    tp::platform::Run setup;
    tp::shell::collect_in_window(controls, setup, w.settings);
  }
  const int rows = controls.row_count(item_list);
  std::vector<std::pair<std::string, std::string>> items;
  for (int row = 0; row < rows; ++row) {
    controls.set_row_checked(item_list, row, true);
    items.emplace_back(controls.cell(item_list, row, tp::site::column::item_id), controls.cell(item_list, row, tp::site::column::item_address));
  }
  controls.set_text(tp::shell::names::interval_edit, "0");
  tp::site::post_login(tp::codepage::gbk("demo"), tp::codepage::gbk("demo"), w.settings);
  const std::string cookies = tp::web::session_cookies().copy_for(true);
  tp::bench::BenchWindow::settle();

  auto run = std::make_shared<tp::platform::Run>();
  const int ok_before = tp::shell::apply_ok_count.load();
  const tp::bench::WireCounts before = w.wire();
  Clock::duration applying{};
  app.measuring = true;
  std::thread worker([&] {
    tp::platform::RunControls run_controls(w.bridge, run);
    const auto begin = Clock::now();
    tp::shell::apply_in_window(run_controls, *run, w.settings);
    applying = Clock::now() - begin;
    QMetaObject::invokeMethod(&app, [] { QApplication::quit(); }, Qt::QueuedConnection);
  });
  app.exec();
  worker.join();
  app.measuring = false;
  const int succeeded = tp::shell::apply_ok_count.load() - ok_before;
  const tp::bench::WireCounts program_wire = w.wire_since(before);

  const tp::bench::WireCounts before_curl = w.wire();
  const double curl = tp::bench::curl_process_ms(curl_config(items, w.settings, cookies, w.curl_options()));
  const tp::bench::WireCounts curl_wire = w.wire_since(before_curl);

  // A stop while the site keeps the item page's answer back.
  w.sim.add_fault("kind=hang&path=/" + items.front().first + ".html");
  std::vector<double> stops;
  for (int i = 0; i < 20; ++i) {
    tp::platform::Run r;
    Clock::time_point returned_at{};
    std::thread t([&] {
      tp::site::apply_item(items.front().first, items.front().second, w.settings, r.token());
      returned_at = Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const Clock::time_point stopped_at = Clock::now();
    r.request_stop();
    t.join();
    stops.push_back(ms(returned_at - stopped_at));
  }
  std::sort(stops.begin(), stops.end());

  std::printf("site over:                    %s\n", w.scheme());
  std::printf("rows applied for:             %d of %d ticked (expected %d successes)\n", succeeded, rows,
              rows_wanted);
  std::printf("apply run, %d requests:     %.1f ms\n", 2 * rows, ms(applying));
  std::printf("curl process, same requests:  %.1f ms\n", curl);
  std::printf("ratio apply / curl:           %.2f (%s; target <= 1.2)\n", ms(applying) / curl, w.scheme());
  std::printf("%s\n", w.wire_line(program_wire, curl_wire).c_str());
  std::printf("stop to request abandoned:    median %.3f ms, worst %.3f ms (target < 1)\n", stops[stops.size() / 2],
              stops.back());
  std::printf("longest window-thread event:  %.2f ms (target <= 16; %s)\n", ms(app.longest),
              app.longest_what.c_str());
  return succeeded == rows_wanted ? 0 : 1;
}
