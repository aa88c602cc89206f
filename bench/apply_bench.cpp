// An apply run over 1,000 ticked rows at interval 0 in a real window against
// the simulator, against one curl process making the same 2,000 requests on
// one connection; how soon a stop abandons a request in flight; and the
// longest time the window thread is busy with one event during the run.
#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/curl/curl_transport.h"
#include "platform/marshal.h"
#include "platform/memory_tuning.h"
#include "platform/qt/app_style.h"
#include "platform/qt/persistent_cookie_store.h"
#include "platform/qt/qt_controls.h"
#include "platform/qt/qt_dispatcher.h"
#include "shell/window_layout.h"
#include "site/auto_apply.h"
#include "site/collect.h"
#include "testing/sim_process.h"
#include "timing_app.h"
#include "web/cookies.h"
#include "web/page_request.h"

namespace {

using Clock = std::chrono::steady_clock;
using tp::shell::names::item_list;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void log_in(const tp::site::Settings& s) {
  tp::web::fetch_page("http://" + s.login_host + "/check/?_" + tp::web::timestamp_text(false), 1,
                      "username=demo&password=demo&vcode=&remember=1&to=", &tp::web::session_cookies());
}

// The same exchanges from one curl process: item page, then the post, per row.
double curl_process(const std::vector<std::pair<std::string, std::string>>& items, const tp::site::Settings& s,
                    const std::string& cookies) {
  const std::string config = "/tmp/tp_apply_bench_curl.cfg";
  {
    std::ofstream out(config);
    bool first = true;
    for (const auto& [id, address] : items) {
      for (int post = 0; post < 2; ++post) {
        if (!first) out << "next\n";
        first = false;
        out << "header = \"Cookie: " << cookies << "\"\noutput = \"/dev/null\"\n";
        if (post == 0) {
          out << "url = \"" << address << "\"\n";
        } else {
          out << "url = \"" << tp::site::apply_url(s, id, tp::web::timestamp_text(false)) << "\"\n"
              << "data = \"cache_key=0123456789abcdef0123456789abcdef\"\n";
        }
      }
    }
  }
  const auto begin = Clock::now();
  const int status = std::system(("curl -s -K " + config).c_str());
  const auto took = Clock::now() - begin;
  std::remove(config.c_str());
  if (status != 0) std::fprintf(stderr, "curl exited with %d\n", status);
  return ms(took);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int pages = 25;
  constexpr int per_page = 40;
  constexpr int rows_wanted = pages * per_page;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  tp::platform::keep_freed_memory();
  trialsim::testing::SimProcess sim({"--pages", std::to_string(pages), "--per-page", std::to_string(per_page)});
  const auto settings = tp::site::Settings::for_domain(sim.domain() + ":" + std::to_string(sim.port()));

  tp::bench::TimingApp app(argc, argv);
  tp::platform::qt::apply_app_style(app);
  QTemporaryDir dir;
  tp::platform::qt::PersistentCookieStore store(dir.filePath(QStringLiteral("cookies")));
  tp::platform::set_system_cookie_store(&store);
  tp::platform::install_curl_transport();

  QWidget window;
  tp::platform::qt::QtControls controls(&window, tp::shell::main_window_table);
  window.resize(677, 605);
  if (!std::getenv("TP_BENCH_HIDDEN")) window.show();

  // The list to apply for, collected beforehand, all ticked.
  {
    tp::platform::Run setup;
    tp::site::collect_from_site(controls, setup, settings);
  }
  const int rows = controls.row_count(item_list);
  std::vector<std::pair<std::string, std::string>> items;
  for (int row = 0; row < rows; ++row) {
    controls.set_row_checked(item_list, row, true);
    items.emplace_back(controls.cell(item_list, row, 5), controls.cell(item_list, row, 6));
  }
  controls.set_text(tp::shell::names::interval_edit, "0");
  log_in(settings);
  const std::string cookies = tp::web::session_cookies().copy();

  auto bridge = std::make_shared<tp::platform::ControlBridge>(
      controls, std::make_unique<tp::platform::qt::QtDispatcher>(&window));
  auto run = std::make_shared<tp::platform::Run>();
  // The window's first show and paint happen before any run in real use.
  for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
  const int ok_before = tp::site::apply_ok_count.load();
  Clock::duration applying{};
  app.measuring = true;
  std::thread worker([&] {
    tp::platform::RunControls run_controls(bridge, run);
    const auto begin = Clock::now();
    tp::site::apply_from_site(run_controls, *run, settings);
    applying = Clock::now() - begin;
    QMetaObject::invokeMethod(&app, [] { QApplication::quit(); }, Qt::QueuedConnection);
  });
  app.exec();
  worker.join();
  app.measuring = false;
  const int succeeded = tp::site::apply_ok_count.load() - ok_before;
  bridge->close();

  const double curl = curl_process(items, settings, cookies);

  // A stop while the site keeps the item page's answer back.
  sim.add_fault("kind=hang&path=/" + items.front().first + ".html");
  std::vector<double> stops;
  for (int i = 0; i < 20; ++i) {
    tp::platform::Run r;
    Clock::time_point stopped_at{};
    Clock::time_point returned_at{};
    std::thread t([&] {
      tp::site::apply_for_item(items.front().first, items.front().second, settings, r.token());
      returned_at = Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    stopped_at = Clock::now();
    r.request_stop();
    t.join();
    stops.push_back(ms(returned_at - stopped_at));
  }
  std::sort(stops.begin(), stops.end());

  std::printf("rows applied for:             %d of %d ticked (expected %d successes)\n", succeeded, rows,
              rows_wanted);
  std::printf("apply run, %d requests:     %.1f ms\n", 2 * rows, ms(applying));
  std::printf("curl process, same requests:  %.1f ms\n", curl);
  std::printf("ratio apply / curl:           %.2f (target <= 1.3)\n", ms(applying) / curl);
  std::printf("stop to request abandoned:    median %.3f ms, worst %.3f ms (target < 1)\n", stops[stops.size() / 2],
              stops.back());
  std::printf("longest window-thread event:  %.2f ms (target <= 16)\n", ms(app.longest));
  tp::platform::set_system_cookie_store(nullptr);
  return succeeded == rows_wanted ? 0 : 1;
}
