// The main window's controls on a plain widget, wired to a simulator of the
// site: the setting of the benchmarks that run the site code into a window.
#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/curl/curl_transport.h"
#include "platform/marshal.h"
#include "platform/qt/persistent_cookie_store.h"
#include "platform/qt/qt_controls.h"
#include "platform/qt/qt_dispatcher.h"
#include "shell/window_layout.h"
#include "site/site_settings.h"
#include "testing/sim_process.h"

namespace tp::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Milliseconds one curl process takes for the transfers of `config` (the text
// of a curl config file).
inline double curl_process_ms(const std::string& config) {
  const std::string path = "/tmp/tp_bench_curl_" + std::to_string(::getpid()) + ".cfg";
  std::ofstream(path) << config;
  const auto begin = Clock::now();
  const int status = std::system(("curl -s -K " + path).c_str());
  const auto took = Clock::now() - begin;
  std::remove(path.c_str());
  if (status != 0) std::fprintf(stderr, "curl exited with %d\n", status);
  return ms(took);
}

// Construct after the QApplication. Shown unless TP_BENCH_HIDDEN is set.
class BenchWindow {
 public:
  explicit BenchWindow(std::vector<std::string> sim_args)
      : sim(std::move(sim_args)),
        settings(site::Settings::for_domain(sim.domain() + ":" + std::to_string(sim.port()))),
        store(dir.filePath(QStringLiteral("cookies"))),
        controls(&window, shell::main_window_table) {
    platform::set_system_cookie_store(&store);
    platform::install_curl_transport();
    window.resize(677, 605);
    if (!std::getenv("TP_BENCH_HIDDEN")) window.show();
    bridge = std::make_shared<platform::ControlBridge>(controls,
                                                       std::make_unique<platform::qt::QtDispatcher>(&window));
    bridge->set_picture_preparer(controls.picture_preparer());
  }
  ~BenchWindow() {
    bridge->close();
    platform::set_system_cookie_store(nullptr);
  }
  // Lets the first show and paint pass, as they do before any run.
  static void settle() {
    for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  trialsim::testing::SimProcess sim;
  site::Settings settings;
  QTemporaryDir dir;
  platform::qt::PersistentCookieStore store;
  QWidget window;
  platform::qt::QtControls controls;
  std::shared_ptr<platform::ControlBridge> bridge;
};

}  // namespace tp::bench
