#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QString>
#include <QUrl>
#include <mutex>

#include "platform/cookie_store.h"

namespace tp::platform::qt {

// The per-user cookie store: Qt's jar does the parsing and URL matching, a
// file under the user's data directory (mode 0600) keeps the cookies that
// carry an expiry, so a member stays logged in across restarts. Session
// cookies live as long as the process, as in a browser.
class PersistentCookieStore final : public CookieStore {
 public:
  explicit PersistentCookieStore(QString file_path);

  std::string cookies_for_url(const std::string& url, bool include_http_only) override;
  void store_from_response(const std::string& url,
                           const std::vector<std::string>& set_cookie_values) override;

  // The embedded browser's view of the store.
  void insert(const QNetworkCookie& cookie);
  void remove(const QNetworkCookie& cookie);
  QList<QNetworkCookie> all() const;

  const QString& file_path() const { return path_; }

 private:
  class Jar final : public QNetworkCookieJar {
   public:
    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::deleteCookie;
    using QNetworkCookieJar::insertCookie;
    using QNetworkCookieJar::setAllCookies;
  };
  void load();
  void save();  // with the lock held

  QString path_;
  mutable std::mutex mutex_;
  Jar jar_;
};

}  // namespace tp::platform::qt
