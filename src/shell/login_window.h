#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/cookie_store.h"
#include "site/site_settings.h"

class QWebEngineView;

namespace tp::platform::qt {
class BrowserSession;
class QtControls;
}  // namespace tp::platform::qt

namespace tp::shell {

// The merged cookie text of what the store holds for `url`: the reading
// without HttpOnly cookies as base, the one with them as update.
std::string read_site_cookies(platform::CookieStore* store, const std::string& url);

// The first window: the site's login page in an embedded browser and one
// button that takes the site's cookies over and opens the main window.
class LoginWindow final : public QWidget {
  Q_OBJECT
 public:
  // `open_main_window` opens the main window; it runs before this window goes.
  LoginWindow(platform::qt::BrowserSession& browser, platform::CookieStore* store,
              const site::Settings& settings, std::function<void()> open_main_window);
  ~LoginWindow() override;

  QWidget* control(std::string_view name) const;
  QWebEngineView* browser() const;

 private:
  void on_button();

  platform::CookieStore* store_;
  site::Settings settings_;
  std::function<void()> open_main_window_;
  std::unique_ptr<platform::qt::QtControls> controls_;
};

}  // namespace tp::shell
