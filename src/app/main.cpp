#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/curl/curl_transport.h"
#include "platform/memory_tuning.h"
#include "platform/qt/app_style.h"
#include "platform/qt/persistent_cookie_store.h"
#include "platform/run.h"
#include "shell/login_process.h"
#include "shell/main_window.h"
#include "shell/program_exit.h"
#include "site/account_login.h"
#include "site/auto_apply.h"
#include "site/collect.h"
#include "site/item_detail.h"

namespace {

bool have_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

tp::shell::MainWindowHooks main_window_hooks() {
  tp::shell::MainWindowHooks hooks;
  hooks.collect = tp::site::collect_worker;
  hooks.apply = tp::site::apply_worker;
  hooks.show_item_detail = [](tp::platform::Controls& c) { return tp::site::show_item_detail(c); };
  // Bound as the window lays it out; the login group stays disabled.
  hooks.account_login = [](tp::platform::Controls& c) { return tp::site::account_login(c); };
  return hooks;
}

// Beside the program in a build tree, in the library directory once installed.
QString login_program() {
  const QString here = QCoreApplication::applicationDirPath();
  for (const QString& dir : {here, QDir(here).filePath(QStringLiteral(TP_LOGIN_DIR_FROM_BIN))}) {
    const QFileInfo program(QDir(dir).filePath(QStringLiteral("trialpilot-login")));
    if (program.isExecutable()) return program.absoluteFilePath();
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (!have_display()) {
    std::fprintf(stderr,
                 "trialpilot: no display found (DISPLAY is not set).\n"
                 "Run it on a desktop, or under a virtual display:\n"
                 "  xvfb-run -a %s\n",
                 argv[0]);
    return 2;
  }
  tp::platform::keep_freed_memory();
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("TrialPilot"));
  tp::platform::qt::apply_app_style(app);

  const QString login = login_program();
  if (login.isEmpty()) {
    std::fprintf(stderr, "trialpilot: the login window's program (trialpilot-login) is missing.\n");
    return 1;
  }

  int status = 0;
  {
    const QString data_dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    tp::platform::qt::PersistentCookieStore store(QDir(data_dir).filePath(QStringLiteral("cookies")));
    tp::platform::set_system_cookie_store(&store);
    tp::platform::install_curl_transport();

    tp::shell::LoginProcess::Hooks hooks;
    hooks.open_main_window = [] {
      auto* window = new tp::shell::MainWindow(main_window_hooks());
      window->show();
      // The member's last click was in another process's window.
      window->activateWindow();
    };
    // Queued: the loop may not run yet when a login program cannot start.
    hooks.ended_without_login = [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); };
    tp::shell::LoginProcess login_process(store, tp::site::built_in_settings(), std::move(hooks));
    login_process.start(login);
    status = app.exec();

    // Windows go first, which stops their runs; the store only once no
    // worker can write into it any more.
    if (!tp::shell::close_windows_and_wait_for_workers(std::chrono::seconds(2))) {
      // A run is still inside a request that may touch the store: save what
      // it holds and leave without destroying it under that thread.
      store.flush();
      std::fflush(nullptr);
      _exit(status);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    tp::platform::set_system_cookie_store(nullptr);
  }
  // Everything of ours is saved and gone; a name lookup that a stop left
  // behind may still be running, so static teardown is not worth its risk.
  std::fflush(nullptr);
  _exit(status);
}
