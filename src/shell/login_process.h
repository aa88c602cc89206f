#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "platform/cookie_store.h"
#include "platform/qt/cookie_handover.h"
#include "site/site_settings.h"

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

  // Starts the login window's program; the settings follow `arguments`.
  void start(const QString& program, const QStringList& arguments = {});
  bool logged_in() const { return logged_in_; }

 private:
  void read_messages();
  void on_line(QByteArrayView line);
  void on_button();
  void on_gone(const std::string& failure);

  platform::qt::PersistentCookieStore& store_;
  site::Settings settings_;
  Hooks hooks_;
  QProcess process_;
  // As the failure names it.
  std::string program_name_;
  platform::qt::handover::LineReader reader_;
  bool logged_in_ = false;
  bool gone_ = false;
};

}  // namespace tp::shell
