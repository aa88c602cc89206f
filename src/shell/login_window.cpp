#include "shell/login_window.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWebEngineView>
#include <cstdio>

#include "toolkit/browser_session.h"
#include "toolkit/qt_controls.h"
#include "shell/window_layout.h"
#include "site/site_address.h"

namespace tp::shell {

LoginWindow::LoginWindow(platform::qt::BrowserSession& session, const site::Settings& settings,
                         std::function<void()> on_button)
    : on_button_(std::move(on_button)) {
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
          this, [this] {
            if (on_button_) on_button_();
          });
  // The page the browser would show names an error code; the member reads
  // which host and why, as the program's other windows say it.
  connect(&session, &platform::qt::BrowserSession::certificate_refused, this, [this](const QString& why) {
    std::fprintf(stderr, "trialpilot: %s\n", why.toLocal8Bit().constData());
    QTimer::singleShot(0, this, [this, why] {
      browser()->setHtml(QStringLiteral("<!DOCTYPE html><meta charset=\"utf-8\"><p>%1</p>").arg(why.toHtmlEscaped()));
    });
  });
  browser()->setUrl(QUrl(QString::fromStdString(site::site_url(settings, settings.login_host, "/"))));
}

// Defined here because the unique_ptr needs the complete QtControls type to delete it.
LoginWindow::~LoginWindow() = default;

QWidget* LoginWindow::control(std::string_view name) const { return controls_->widget(name); }

QWebEngineView* LoginWindow::browser() const {
  return qobject_cast<QWebEngineView*>(control(names::login_browser));
}

}  // namespace tp::shell
