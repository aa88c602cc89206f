// A soak of the main window against the simulator: collect 10,000 rows, apply
// for all of them at interval 0 with a fault from the site every 50 requests,
// clear, and again, four rounds in all. Prints the resident memory after each
// round (target: flat after the first, growth under 5%) and whether every
// row got an outcome.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "gui/gui_support.h"
#include "gui/site_hooks.h"
#include "transport/curl_transport.h"
#include "platform/memory_tuning.h"
#include "toolkit/app_style.h"
#include "toolkit/persistent_cookie_store.h"
#include "shell/main_window.h"
#include "shell/program_exit.h"
#include "shell/window_layout.h"
#include "site/account_login.h"
#include "site/site_settings.h"
#include "testing/sim_process.h"
#include "web/cookies.h"
#include "site/list_schema.h"
#include "codepage/gbk_literal.h"

#include <QTemporaryDir>

namespace {

namespace names = tp::shell::names;
constexpr int kPages = 50, kPerPage = 200, kRounds = 4, kRowsPerFault = 25;  // two requests a row

double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  tp::platform::keep_freed_memory();
  trialsim::testing::SimProcess sim({"--pages", std::to_string(kPages), "--per-page", std::to_string(kPerPage)});
  const auto settings = tp::site::Settings::for_domain(sim.domain() + ":" + std::to_string(sim.port()));
  QApplication app(argc, argv);
  tp::platform::qt::apply_app_style(app);
  QTemporaryDir dir;
  tp::platform::qt::PersistentCookieStore store(dir.filePath(QStringLiteral("cookies")));
  tp::platform::set_system_cookie_store(&store);
  tp::platform::install_curl_transport();

  auto* window = new tp::shell::MainWindow(tp::testing::site_hooks(settings));
  window->show();
  auto press = [&](const char* name) { qobject_cast<QAbstractButton*>(window->control(name))->click(); };
  tp::platform::Controls& c = window->controls();
  c.set_text(names::page_limit_edit, std::to_string(kPages));
  c.set_text(names::interval_edit, "0");

  bool all_outcomes = true;
  double first = 0, last = 0;
  for (int round = 1; round <= kRounds; ++round) {
    sim.reset();
    tp::web::session_cookies().set("");
    tp::site::post_login(tp::codepage::gbk("demo"), tp::codepage::gbk("demo"), settings);

    press(names::collect_button);
    if (!tp::testing::wait_until([&] { return !window->collect_running(); }, 600000)) return 2;
    const int rows = c.row_count(names::item_list);
    // Ticked row by row: the select-all button toggles between all and none.
    for (int row = 0; row < rows; ++row) c.set_row_checked(names::item_list, row, true);

    // One fault every 50 requests: on every 25th row's apply, in turn a
    // reset, an error page, a dropped connection and a huge header block.
    const char* kinds[] = {"kind=reset&after=5", "kind=status&code=500", "kind=drop", "kind=big-headers&bytes=20480"};
    for (int row = kRowsPerFault - 1, k = 0; row < rows; row += kRowsPerFault, ++k) {
      sim.add_fault(std::string(kinds[k % 4]) + "&times=1&path=/detail/apply/" + c.cell(names::item_list, row, tp::site::column::item_id) + "/");
    }
    QElapsedTimer timer;
    timer.start();
    press(names::apply_button);
    if (!tp::testing::wait_until([&] { return !window->apply_running(); }, 1800000)) return 3;
    const double apply_s = static_cast<double>(timer.elapsed()) / 1000.0;

    int with_outcome = 0;
    for (int row = 0; row < rows; ++row) {
      const std::string outcome = c.cell(names::item_list, row, tp::site::column::outcome);
      if (outcome == tp::codepage::gbk("申请成功") || outcome == tp::codepage::gbk("申请失败")) ++with_outcome;
    }
    all_outcomes = all_outcomes && rows == kPages * kPerPage && with_outcome == rows;
    press(names::clear_button);
    tp::testing::pump(300);  // lets the view drop its rows
    const double rss = resident_mb();
    if (round == 1) first = rss;
    last = rss;
    std::printf("round %d: %d rows, %d with an outcome, apply %.1f s, resident after clear %.1f MB\n", round, rows,
                with_outcome, apply_s, rss);
    std::fflush(stdout);
  }
  std::printf("growth after the first round: %.1f%% (target < 5%%)\n", 100.0 * (last - first) / first);
  std::printf("every row had an outcome: %s\n", all_outcomes ? "yes" : "no");
  tp::shell::close_windows_and_wait_for_workers(std::chrono::seconds(5));
  tp::platform::set_system_cookie_store(nullptr);
  return all_outcomes ? 0 : 1;
}
