// trialpilot-run: a collection and an apply run without a window, for a
// timer. It uses the session the member left in the cookie store with
// trialpilot, and records every application in the history.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/outcome_output.h"
#include "cli/run_options.h"
#include "cli/unattended_run.h"
#include "platform/cookie_store.h"
#include "platform/curl/curl_transport.h"
#include "platform/history/application_history.h"
#include "platform/qt/persistent_cookie_store.h"
#include "shell/data_files.h"
#include "shell/site_config.h"
#include "web/cookies.h"

namespace {

constexpr int exit_usage = 2;
constexpr int exit_no_session = 3;
constexpr int exit_history = 4;

void print_error(const std::string& text) { std::fprintf(stderr, "trialpilot-run: %s\n", text.c_str()); }

int print_history(const tp::cli::RunOptions& options) {
  const std::string path = tp::shell::history_path();
  // Looking must not create one.
  if (!QFileInfo::exists(QFile::decodeName(path.c_str()))) {
    if (!options.json) std::fprintf(stderr, "trialpilot-run: no application has been made yet\n");
    return 0;
  }
  try {
    const tp::platform::ApplicationHistory history(path);
    const auto records = history.all();
    if (options.json) {
      for (const auto& r : records) std::fputs(tp::cli::json_line(r).c_str(), stdout);
    } else {
      std::fputs(tp::cli::history_table(records).c_str(), stdout);
    }
  } catch (const tp::platform::HistoryError& e) {
    print_error(e.what());
    return exit_history;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, so the signals reach only the one that waits
  // for them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const auto parsed = tp::cli::parse_run_options(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    print_error(*error);
    std::fprintf(stderr, "Try 'trialpilot-run --help'.\n");
    return exit_usage;
  }
  const tp::cli::RunOptions& options = std::get<tp::cli::RunOptions>(parsed);
  if (options.help) {
    std::fputs(tp::cli::run_usage_text().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("trialpilot-run %s\nlibcurl %s\n", TP_VERSION, tp::platform::libcurl_version());
    return 0;
  }
  QCoreApplication::setApplicationName(QStringLiteral("TrialPilot"));
  if (options.command == tp::cli::Command::history) return print_history(options);

  tp::shell::StartOptions site_options;
  site_options.site = options.site;
  site_options.config = options.config;
  const auto chosen = tp::shell::choose_site(site_options, tp::shell::default_site_config_path());
  if (const auto* error = std::get_if<std::string>(&chosen)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return exit_usage;
  }
  const tp::site::Settings settings = std::get<tp::shell::SiteChoice>(chosen).settings;

  int status = 0;
  {
    tp::platform::qt::PersistentCookieStore store(tp::shell::cookie_store_path());
    const std::string session = tp::web::read_site_cookies(&store, settings.cookie_site_url);
    if (!tp::web::has_cookie(session, settings.session_cookie)) {
      print_error("not logged in at " + settings.cookie_site_url + ": log in once with trialpilot, then run this again");
      return exit_no_session;
    }
    std::optional<tp::platform::ApplicationHistory> history;
    try {
      history.emplace(tp::shell::history_path());
    } catch (const tp::platform::HistoryError& e) {
      print_error(e.what());
      return exit_history;
    }
    tp::web::session_cookies().set(session);
    tp::platform::set_system_cookie_store(&store);
    tp::platform::install_curl_transport();

    // SIGINT and SIGTERM stop the run as the window's buttons do.
    tp::platform::Run run;
    static std::atomic<int> stopped_by{0};
    std::thread([&run, stop_signals] {
      int signal = 0;
      if (sigwait(&stop_signals, &signal) == 0) {
        stopped_by = signal;
        run.request_stop();
      }
    }).detach();

    tp::cli::ProgressBar progress(stderr, isatty(STDERR_FILENO) != 0);
    tp::cli::RunOutput output;
    output.json = options.json;
    output.progress = &progress;
    const tp::cli::RunReport report = tp::cli::unattended_run(options, settings, *history, run, output);

    std::fprintf(stderr, "trialpilot-run: %d collected, %d applied for before, %d succeeded, %d failed%s\n",
                 report.collected, report.skipped, report.succeeded, report.failed,
                 stopped_by ? ", stopped" : "");
    if (stopped_by) {
      status = 128 + stopped_by;
    } else if (!report.history_error.empty()) {
      print_error(report.history_error);
      status = exit_history;
    } else {
      status = report.failed > 0 ? 1 : 0;
    }
    tp::platform::set_system_cookie_store(nullptr);
  }
  std::fflush(nullptr);
  // A stopped transfer's name lookup may still be running: no static teardown.
  _exit(status);
}
