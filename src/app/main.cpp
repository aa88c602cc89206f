#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

#include "transport/curl_transport.h"
#include "history/application_history.h"
#include "platform/memory_tuning.h"
#include "toolkit/app_style.h"
#include "toolkit/persistent_cookie_store.h"
#include "toolkit/program_identity.h"
#include "platform/run.h"
#include "shell/login_process.h"
#include "shell/main_window.h"
#include "shell/program_exit.h"
#include "shell/data_files.h"
#include "shell/demo_site.h"
#include "shell/site_config.h"
#include "shell/site_hooks.h"
#include "shell/start_options.h"
#include "shell/trust_notices.h"

namespace {

bool have_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// Read before Qt starts, which --help and the demo come before.
std::filesystem::path program_dir() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}

// A program of ours beside this one in a build tree, in the library
// directory once installed.
std::string helper_program(const std::string& name) {
  const std::filesystem::path here = program_dir();
  for (const std::filesystem::path& dir : {here, here / TP_LOGIN_DIR_FROM_BIN}) {
    const std::filesystem::path program = dir / name;
    if (::access(program.c_str(), X_OK) == 0) return program.lexically_normal().string();
  }
  return {};
}

// The simulator of a build tree lives in a folder of its own.
std::string demo_site_program() {
  std::string program = helper_program("trialsim");
#ifdef TP_BUILD_TREE_SIM
  std::error_code error;
  if (program.empty() && std::filesystem::equivalent(program_dir(), TP_BUILD_TREE_APP_DIR, error) &&
      ::access(TP_BUILD_TREE_SIM, X_OK) == 0) {
    program = TP_BUILD_TREE_SIM;
  }
#endif
  return program;
}

void print_version() {
  std::printf("trialpilot %s\nQt %s\nlibcurl %s\n", TP_VERSION, qVersion(), tp::platform::libcurl_version());
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = tp::shell::parse_start_options(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "trialpilot: %s\n%s", error->c_str(), tp::shell::usage_text().c_str());
    return 2;
  }
  const auto& options = std::get<tp::shell::StartOptions>(parsed);
  if (options.help) {
    std::fputs(tp::shell::usage_text().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    print_version();
    return 0;
  }
  // Before anything reads or writes a file of the member's.
  if (const auto problem = tp::shell::data_files_problem()) {
    std::fprintf(stderr, "trialpilot: %s\n", problem->c_str());
    return 2;
  }
  const auto chosen = tp::shell::choose_site(options, tp::shell::default_site_config_path());
  if (const auto* error = std::get_if<std::string>(&chosen)) {
    std::fprintf(stderr, "trialpilot: %s\n", error->c_str());
    return 2;
  }
  const auto& choice = std::get<tp::shell::SiteChoice>(chosen);
  if (!have_display()) {
    std::fprintf(stderr,
                 "trialpilot: no display found (DISPLAY is not set).\n"
                 "Run it on a desktop, or under a virtual display:\n"
                 "  xvfb-run -a %s\n",
                 argv[0]);
    return 2;
  }

  tp::site::Settings settings = choice.settings;
  std::optional<tp::shell::DemoSite> demo;
  if (tp::shell::wants_demo(options, choice)) {
    const std::string program = demo_site_program();
    if (program.empty()) {
      const QString file = tp::shell::default_site_config_path();
      std::fprintf(stderr,
                   "trialpilot: no site is set up and the demo site is not installed; name the site with "
                   "--site DOMAIN or in %s\n",
                   file.isEmpty() ? "a settings file (--config FILE)" : file.toLocal8Bit().constData());
      return 1;
    }
    try {
      demo.emplace(program);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "trialpilot: the demo site did not start: %s\n", e.what());
      return 1;
    }
    settings = demo->settings();
    std::fprintf(stderr, "trialpilot: the demo site is at %s (log in as demo / demo); it ends with the program\n",
                 demo->home_address().c_str());
  }
  // Before anything of ours may be left running by the quick exits below.
  const auto end_demo = [&demo] {
    if (demo) demo->stop();
  };

  const QString login = QString::fromStdString(helper_program("trialpilot-login"));
  if (login.isEmpty()) {
    std::fprintf(stderr, "trialpilot: the login window's program (trialpilot-login) is missing.\n");
    end_demo();
    return 1;
  }
  // The login window is the first the member sees: its process starts
  // before this one's Qt, so the two start side by side. It gets the store's
  // cookies once this side is up; it reads them only once its own Qt is.
  tp::shell::LoginChild login_child = tp::shell::start_login_child(login, tp::shell::settings_arguments(settings));

  tp::platform::keep_freed_memory();
  // Every option was ours; Qt gets none of them.
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  tp::platform::qt::set_program_identity(app);
  tp::platform::qt::apply_app_style(app);

  int status = 0;
  {
    tp::platform::qt::PersistentCookieStore store(tp::shell::cookie_store_path());
    tp::platform::set_system_cookie_store(&store);
    std::optional<tp::history::ApplicationHistory> history;

    tp::shell::LoginProcess::Hooks hooks;
    hooks.open_main_window = [&settings, &history, &demo] {
      tp::shell::MainWindowHooks window_hooks = tp::shell::site_hooks(settings, history ? &*history : nullptr);
      // The demo site ends with the program: its home page would be gone
      // before the browser got there.
      if (demo) window_hooks.home_page_url.clear();
      auto* window = new tp::shell::MainWindow(std::move(window_hooks));
      window->show();
      // The member's last click was in another process's window.
      window->activateWindow();
    };
    // A login window the member closed ends the program; one that did not
    // start or ended badly ends it with the reason and a failure status.
    hooks.ended_without_login = [](const std::string& failure) {
      const int code = failure.empty() ? 0 : 1;
      if (code != 0) std::fprintf(stderr, "trialpilot: %s\n", failure.c_str());
      // Queued: the loop may not run yet when a login program cannot start.
      QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
    };
    // The login window's process, started above, gets the store's cookies
    // and is listened to; the rest is made ready while it comes up.
    tp::shell::LoginProcess login_process(store, settings, std::move(hooks));
    if (options.verbose) login_process.show_output_on(STDERR_FILENO);
    login_process.adopt(std::move(login_child));

    tp::platform::install_curl_transport();
    tp::platform::set_trusted_authorities(settings.ca_file);
    tp::shell::install_trust_notices();
    // The window works without its history: a history it cannot use is told
    // of and left as it is.
    try {
      // Rows from before sites were recorded are the built-in site's.
      history.emplace(tp::shell::history_path(), tp::site::built_in_settings().cookie_site_url);
    } catch (const tp::history::HistoryError& e) {
      std::fprintf(stderr, "trialpilot: applications are not recorded: %s\n", e.what());
    }
    status = app.exec();

    // Windows go first, which stops their runs; the store only once no
    // worker can write into it any more.
    if (!tp::shell::close_windows_and_wait_for_workers(std::chrono::seconds(2))) {
      // A run is still inside a request that may touch the store: save what
      // it holds and leave without destroying it under that thread.
      store.flush();
      end_demo();
      std::fflush(nullptr);
      _exit(status);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    tp::platform::set_system_cookie_store(nullptr);
  }
  // Everything of ours is saved and gone; a name lookup that a stop left
  // behind may still be running, so static teardown is not worth its risk.
  end_demo();
  std::fflush(nullptr);
  _exit(status);
}
