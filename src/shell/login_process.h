#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "transport/cookie_store.h"
#include "toolkit/cookie_handover.h"
#include "site/site_settings.h"

class QSocketNotifier;

namespace tp::platform::qt {
class PersistentCookieStore;
}

namespace tp::shell {

// What the login window's button does to the program: `session_cookies`
// becomes what the store holds for the site. Whether a login really took
// place is not checked: without one the member goes on as a visitor.
void take_over_site_cookies(platform::CookieStore* store, const site::Settings& settings);

// The settings as the login window's process gets them, one "--key=value"
// argument each, and read back there; nullopt for an argument it does not
// know or a value that will not do.
QStringList settings_arguments(const site::Settings& settings);
std::optional<site::Settings> settings_from_arguments(const QStringList& arguments);

// Why the login window's process ended badly, in one line for the member:
// a cause its output names, with what to do about it, or else how it ended
// (`how_it_ended`, "… ended with status 1") and where to see what it printed
// when that was not shown. `as_root`: this program runs as root.
std::string login_failure(const std::string& how_it_ended, std::string_view output, bool output_shown,
                          bool as_root);

// The login window's process as it was started: its id and our ends of its
// standard input and output, or why it did not start. A process still
// running when this object goes is killed and waited for (a second at most),
// as the program's end takes the login window with it.
class LoginChild {
 public:
  LoginChild() = default;
  LoginChild(LoginChild&& other) noexcept;
  LoginChild& operator=(LoginChild&& other) noexcept;
  ~LoginChild();

  bool started() const { return pid > 0; }

  pid_t pid = -1;
  int to_child = -1;
  int from_child = -1;
  // Its standard error: the browser engine's lines, the program's to show
  // or not.
  int errors_from_child = -1;
  // Readable once the process has ended; -1 where the kernel has none.
  int pid_fd = -1;
  std::string name;     // the program's file name, as a failure names it
  std::string failure;  // why it did not start; empty when it did

 private:
  void end();
};

// Starts the login window's program with `arguments` (its settings are
// settings_arguments). It needs no Qt application nor event loop, so the
// program starts it before anything else; LoginProcess::adopt takes it on.
LoginChild start_login_child(const QString& program, const QStringList& arguments);

// The login window runs in a process of its own, so that the embedded
// browser and its helper processes end with it once the member is in. The
// program keeps the cookie store: the login process gets the store's cookies
// at its start and hands back every cookie its browser sets or removes as it
// happens; the button takes the session over here, opens the main window,
// and only then tells the login window to go.
class LoginProcess final : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    std::function<void()> open_main_window;
    // The login window went (or never came) without its button pressed.
    // `failure` is empty when the member closed it; else it says why, as a
    // sentence: the program did not start (missing, not executable, its
    // arguments too long …), crashed, or ended with an error status.
    std::function<void(const std::string& failure)> ended_without_login;
  };

  LoginProcess(platform::qt::PersistentCookieStore& store, const site::Settings& settings, Hooks hooks,
               QObject* parent = nullptr);
  ~LoginProcess() override;

  // Takes on a login window's process that start_login_child started with
  // this object's settings: hands it the store's cookies and listens to it.
  // One that did not start is reported as gone, with why.
  void adopt(LoginChild child);
  // What the login window's process prints (the browser engine's lines)
  // goes to `fd` as it comes, as with trialpilot --verbose; by default it is
  // kept to itself, and only a cause it names is told when it ends badly.
  void show_output_on(int fd) { show_output_on_ = fd; }
  bool logged_in() const { return logged_in_; }

 private:
  void read_messages();
  void read_errors();
  void on_line(QByteArrayView line);
  void on_button();
  void on_gone(const std::string& failure);
  // Once the process has ended: its last messages, then how it ended.
  void on_ended(bool wait);
  void send(const QByteArray& data);
  void write_pending();

  platform::qt::PersistentCookieStore& store_;
  site::Settings settings_;
  Hooks hooks_;
  LoginChild child_;
  // After child_: they go before the descriptors they watch are closed.
  std::unique_ptr<QSocketNotifier> output_;
  std::unique_ptr<QSocketNotifier> errors_;
  std::unique_ptr<QSocketNotifier> input_;
  std::unique_ptr<QSocketNotifier> ended_;
  // For the login window, not written yet: the pipe was full.
  QByteArray pending_;
  bool close_input_ = false;
  platform::qt::handover::LineReader reader_;
  int show_output_on_ = -1;
  // The end of what it printed, where a cause is looked for.
  std::string errors_seen_;
  bool logged_in_ = false;
  bool gone_ = false;
};

}  // namespace tp::shell
