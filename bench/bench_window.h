// The main window's controls on a plain widget, wired to a simulator of the
// site: the setting of the benchmarks that run the site code into a window.
// Over TLS (the benchmarks that take TP_BENCH_TLS) the site is https: the
// simulator behind TLS with a certificate made for the run, the program
// trusting its authority, and curl told the same authority (curl_options()).
#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "transport/curl_transport.h"
#include "controls/marshal.h"
#include "toolkit/persistent_cookie_store.h"
#include "toolkit/qt_controls.h"
#include "toolkit/qt_dispatcher.h"
#include "shell/window_layout.h"
#include "site/site_settings.h"
#include "testing/sim_process.h"
#include "testing/test_pki.h"

namespace tp::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// TP_BENCH_TLS set, and not empty.
inline bool tls_wanted() {
  const char* v = std::getenv("TP_BENCH_TLS");
  return v != nullptr && *v != '\0';
}

// What the site saw: requests logged, the connections they came on, and the
// TLS handshakes, those that resumed an earlier session among them.
struct WireCounts {
  long requests = 0;
  long connections = 0;
  long handshakes = 0;
  long resumed = 0;
};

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
  explicit BenchWindow(std::vector<std::string> sim_args, bool over_tls = false)
      : tls(over_tls),
        pki(tls ? trialsim::testing::make_test_pki(pki_dir.path().toStdString()) : trialsim::testing::TestPki{}),
        sim(with_tls(std::move(sim_args))),
        settings(site::Settings::for_domain((tls ? "https://" : "") + sim.domain() + ":" +
                                            std::to_string(sim.port()))),
        store(dir.filePath(QStringLiteral("cookies"))),
        controls(&window, shell::main_window_table) {
    if (tls) settings.ca_file = pki.ca;
    platform::set_system_cookie_store(&store);
    platform::install_curl_transport();
    platform::set_trusted_authorities(settings.ca_file);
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
  // "https" or "http", as the figures are marked.
  const char* scheme() const { return tls ? "https" : "http"; }
  // What a curl config needs in each of its transfers for this site.
  std::string curl_options() const { return tls ? "cacert = \"" + pki.ca + "\"\n" : std::string(); }
  // The site's counts so far; connections here: all the log's.
  WireCounts wire() const { return wire_since({}); }
  // What came since `from`, a wire() taken earlier.
  WireCounts wire_since(const WireCounts& from) const {
    const auto log = sim.requests();
    std::set<long> conns;
    for (std::size_t i = static_cast<std::size_t>(from.requests); i < log.size(); ++i) conns.insert(log[i].conn);
    return {static_cast<long>(log.size()) - from.requests, static_cast<long>(conns.size()),
            sim.info_number("handshakes") - from.handshakes,
            sim.info_number("resumed_handshakes") - from.resumed};
  }
  // A line on the connections of each side, and their handshakes over TLS.
  std::string wire_line(const WireCounts& program, const WireCounts& curl) const {
    auto side = [&](const WireCounts& c) {
      std::string s = std::to_string(c.connections);
      if (tls) s += ", " + std::to_string(c.handshakes) + " (" + std::to_string(c.resumed) + " resumed)";
      return s;
    };
    return std::string(tls ? "connections, TLS handshakes:  " : "connections:                  ") + "program " +
           side(program) + "; curl " + side(curl);
  }

  // Lets the first show and paint pass, as they do before any run.
  static void settle() {
    for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  const bool tls;
  QTemporaryDir pki_dir;
  trialsim::testing::TestPki pki;  // empty over http
  trialsim::testing::SimProcess sim;
  site::Settings settings;
  QTemporaryDir dir;
  platform::qt::PersistentCookieStore store;
  QWidget window;
  platform::qt::QtControls controls;
  std::shared_ptr<platform::ControlBridge> bridge;

 private:
  std::vector<std::string> with_tls(std::vector<std::string> args) const {
    if (tls) args.insert(args.end(), {"--tls", pki.good.cert, pki.good.key});
    return args;
  }
};

}  // namespace tp::bench
