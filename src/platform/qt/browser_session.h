#pragma once

#include <QObject>
#include <QUrl>

class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace tp::platform::qt {

class BrowserCookies;

// The embedded browser's profile, tied to a cookie store: the store's
// cookies are in the browser when it starts, and every cookie the pages set
// or remove (HttpOnly ones included) goes to the store at once.
class BrowserSession final : public QObject {
  Q_OBJECT
 public:
  explicit BrowserSession(BrowserCookies& store, QObject* parent = nullptr);
  ~BrowserSession() override;

  QWebEngineView* create_view(QWidget* parent);
  QWebEngineProfile* profile() const { return profile_; }

 private:
  BrowserCookies& store_;
  QWebEngineProfile* profile_;
};

}  // namespace tp::platform::qt
