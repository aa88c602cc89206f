#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "site/site_settings.h"

class QWebEngineView;

namespace tp::platform::qt {
class BrowserSession;
class QtControls;
}  // namespace tp::platform::qt

namespace tp::shell {

// The first window: the site's login page in an embedded browser and one
// button, which the member presses once logged in. What the button does is
// the caller's: take the site's cookies over, open the main window, and only
// then close this window.
class LoginWindow final : public QWidget {
  Q_OBJECT
 public:
  LoginWindow(platform::qt::BrowserSession& browser, const site::Settings& settings,
              std::function<void()> on_button);
  ~LoginWindow() override;

  QWidget* control(std::string_view name) const;
  QWebEngineView* browser() const;

 private:
  std::function<void()> on_button_;
  std::unique_ptr<platform::qt::QtControls> controls_;
};

}  // namespace tp::shell
