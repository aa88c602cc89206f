#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/curl/curl_transport.h"
#include "platform/memory_tuning.h"
#include "platform/qt/app_style.h"
#include "platform/qt/browser_session.h"
#include "platform/qt/persistent_cookie_store.h"
#include "platform/run.h"
#include "shell/login_window.h"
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
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // for the embedded browser
  tp::platform::keep_freed_memory();
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("TrialPilot"));
  tp::platform::qt::apply_app_style(app);

  int status = 0;
  {
    const QString data_dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    tp::platform::qt::PersistentCookieStore store(QDir(data_dir).filePath(QStringLiteral("cookies")));
    tp::platform::set_system_cookie_store(&store);
    tp::platform::install_curl_transport();
    // Only the login window needs the browser: its profile (and with it the
    // browser's helper processes) goes once that window has gone.
    QPointer<tp::platform::qt::BrowserSession> browser = new tp::platform::qt::BrowserSession(store);

    auto* login = new tp::shell::LoginWindow(*browser, &store, tp::site::built_in_settings(), [] {
      auto* window = new tp::shell::MainWindow(main_window_hooks());
      window->show();
    });
    QObject::connect(login, &QObject::destroyed, browser.data(), &QObject::deleteLater);
    login->show();
    status = app.exec();

    // Windows go first, which stops their runs; the store and the browser
    // profile only once no worker can write into them any more.
    if (!tp::shell::close_windows_and_wait_for_workers(std::chrono::seconds(2))) {
      // A run is still inside a request that may touch the store: save what
      // it holds and leave without destroying it under that thread.
      store.flush();
      std::fflush(nullptr);
      _exit(status);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete browser.data();
    tp::platform::set_system_cookie_store(nullptr);
  }
  // All of ours is saved and gone. What is left is the browser engine's
  // teardown, which takes seconds waiting on its helper processes; they end
  // by themselves with this process, and the off-the-record profile has
  // nothing to save.
  std::fflush(nullptr);
  _exit(status);
}
