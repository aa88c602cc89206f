// The login window's own process, started by the program: the site's login
// page in the embedded browser. The program holds the cookie store; this
// process gets the store's cookies at its start and hands back every cookie
// the browser sets or removes, then the button. Once the program's main
// window is open it says "close", and this process, the browser engine and
// its helper processes end.
#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "toolkit/app_style.h"
#include "toolkit/browser_cookies.h"
#include "toolkit/browser_session.h"
#include "toolkit/cookie_handover.h"
#include "toolkit/program_identity.h"
#include "toolkit/software_web_view.h"
#include "shell/login_process.h"
#include "shell/login_window.h"
#include "site/site_settings.h"

namespace {

namespace handover = tp::platform::qt::handover;

bool write_all(int fd, QByteArrayView data) {
  while (!data.isEmpty()) {
    const ssize_t n = ::write(fd, data.data(), static_cast<size_t>(data.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data = data.sliced(n);
  }
  return true;
}

// The browser's cookies go to the program as they change; a program that
// can no longer hear them has ended, and this window goes with it.
class CookiesToProgram final : public tp::platform::qt::BrowserCookies {
 public:
  CookiesToProgram(int fd, QList<QNetworkCookie> initial) : fd_(fd), initial_(std::move(initial)) {}

  QList<QNetworkCookie> all() const override { return initial_; }
  void insert(const QNetworkCookie& cookie) override { send(handover::cookie_line(true, cookie)); }
  void remove(const QNetworkCookie& cookie) override { send(handover::cookie_line(false, cookie)); }
  void send(QByteArrayView message) const {
    if (!write_all(fd_, message)) QCoreApplication::quit();
  }

 private:
  int fd_;
  QList<QNetworkCookie> initial_;
};

// The store's cookies, as "+" lines up to an empty line.
QList<QNetworkCookie> read_initial_cookies(int fd, handover::LineReader& reader) {
  QList<QNetworkCookie> cookies;
  bool done = false;
  char buffer[4096];
  while (!done) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Nothing follows the empty line before the button is pressed, so no
    // message can be lost in the rest of this read.
    reader.feed(QByteArrayView(buffer, n), [&](QByteArrayView line) {
      if (line.isEmpty()) done = true;
      if (done) return;
      if (const auto change = handover::read_cookie_line(line); change && change->added) {
        cookies.append(change->cookie);
      }
    });
  }
  return cookies;
}

}  // namespace

int main(int argc, char** argv) {
  // The program's settings, one "--key=value" each; Qt gets no argument.
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const std::optional<tp::site::Settings> settings = tp::shell::settings_from_arguments(arguments);
  if (!settings) {
    std::fprintf(stderr, "trialpilot-login: is started by trialpilot, with its settings\n");
    return 2;
  }

  // The messages get descriptors of their own; standard output becomes
  // standard error, so nothing the browser engine prints gets into them,
  // and its child processes inherit neither end.
  const int to_program = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  const int from_program = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (to_program < 0 || from_program < 0) return 1;
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  if (const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC); null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::close(null);
  }

  tp::platform::qt::draw_web_views_in_software();
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  tp::platform::qt::set_program_identity(app);
  tp::platform::qt::apply_app_style(app);

  handover::LineReader reader;
  CookiesToProgram cookies(to_program, read_initial_cookies(from_program, reader));
  tp::platform::qt::BrowserSession session(cookies, QString::fromStdString(settings->ca_file));
  QPointer<tp::shell::LoginWindow> login = new tp::shell::LoginWindow(
      session, *settings, [&cookies] {
        cookies.send(QByteArray(handover::button.data(), handover::button.size()) + '\n');
      });

  QSocketNotifier program(from_program, QSocketNotifier::Read);
  QObject::connect(&program, &QSocketNotifier::activated, [&] {
    char buffer[4096];
    const ssize_t n = ::read(from_program, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
      // The program has gone, or has its main window open and is done with us.
      program.setEnabled(false);
      if (login) login->close();
      return;
    }
    reader.feed(QByteArrayView(buffer, n), [&](QByteArrayView line) {
      if (line == handover::close && login) login->close();
    });
  });

  login->show();
  const int status = app.exec();
  // The browser engine's teardown waits seconds on its helper processes;
  // they end by themselves once this process has gone.
  std::fflush(nullptr);
  _exit(status);
}
