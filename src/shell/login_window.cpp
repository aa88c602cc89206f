#include "shell/login_window.h"

#include <QAbstractButton>
#include <QWebEngineView>

#include "platform/qt/browser_session.h"
#include "platform/qt/qt_controls.h"
#include "shell/window_layout.h"
#include "site/site_settings.h"
#include "web/cookies.h"

namespace tp::shell {

std::string read_site_cookies(platform::CookieStore* store, const std::string& url) {
  if (store == nullptr) return {};
  // Read whole, whatever the length: a fixed buffer would turn a long cookie
  // text into none and the member into a visitor.
  std::string base = store->cookies_for_url(url, false);
  std::string update = store->cookies_for_url(url, true);
  return web::merge_cookies(base, update);
}

LoginWindow::LoginWindow(platform::qt::BrowserSession& session, platform::CookieStore* store,
                         const site::Settings& settings, std::function<void()> open_main_window)
    : store_(store), settings_(settings), open_main_window_(std::move(open_main_window)) {
  setAttribute(Qt::WA_DeleteOnClose);
  const WindowTable& table = login_window_table;
  controls_ = std::make_unique<platform::qt::QtControls>(
      this, table, [&session](const ControlRow& row, QWidget* parent) -> QWidget* {
        if (row.kind != ControlKind::browser) return nullptr;
        return session.create_view(parent);
      });
  setFixedSize(table.client_width, table.client_height);
  move(table.x, table.y);
  connect(qobject_cast<QAbstractButton*>(control(names::login_window_button)), &QAbstractButton::clicked,
          this, [this] { on_button(); });
  browser()->setUrl(QUrl(QString::fromStdString("http://" + settings_.login_host + "/")));
}

LoginWindow::~LoginWindow() = default;

QWidget* LoginWindow::control(std::string_view name) const { return controls_->widget(name); }

QWebEngineView* LoginWindow::browser() const {
  return qobject_cast<QWebEngineView*>(control(names::login_browser));
}

void LoginWindow::on_button() {
  // Whether a login really took place is not checked: without one the member
  // goes on as a visitor.
  web::session_cookies().set(read_site_cookies(store_, settings_.cookie_site_url));
  if (open_main_window_) open_main_window_();
  close();
}

}  // namespace tp::shell
