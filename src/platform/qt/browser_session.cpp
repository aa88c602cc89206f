/*
 * Ties a browser profile to a cookie store in both directions. The constructor first copies the
 * stored cookies into the profile, then forwards the profile's cookie signals to the store, and
 * create_view puts each new view on that one profile.
 */
#include "platform/qt/browser_session.h"

#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "platform/qt/browser_cookies.h"

namespace tp::platform::qt {

BrowserSession::BrowserSession(BrowserCookies& store, QObject* parent)
    : QObject(parent), store_(store), profile_(new QWebEngineProfile(this)) {
  // Off the record: our store is the one that persists, not Chromium's.
  profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  QWebEngineCookieStore* cookies = profile_->cookieStore();
  for (const QNetworkCookie& cookie : store_.all()) {
    QString host = cookie.domain();
    if (host.startsWith(u'.')) host.remove(0, 1);
    const QUrl origin(QStringLiteral("%1://%2/").arg(cookie.isSecure() ? "https" : "http", host));
    cookies->setCookie(cookie, origin);
  }
  connect(cookies, &QWebEngineCookieStore::cookieAdded, this,
          [this](const QNetworkCookie& cookie) { store_.insert(cookie); });
  connect(cookies, &QWebEngineCookieStore::cookieRemoved, this,
          [this](const QNetworkCookie& cookie) { store_.remove(cookie); });
}

BrowserSession::~BrowserSession() = default;

QWebEngineView* BrowserSession::create_view(QWidget* parent) {
  auto* view = new QWebEngineView(parent);
  // The page is the view's child and uses this session's profile, so views must be destroyed
  // before the session.
  view->setPage(new QWebEnginePage(profile_, view));
  return view;
}

}  // namespace tp::platform::qt
