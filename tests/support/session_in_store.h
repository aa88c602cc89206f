// A member's login as the login window leaves it: the session's cookies in a
// cookie store, for a day, the session cookie HttpOnly.
#pragma once

#include <QDateTime>
#include <QNetworkCookie>
#include <string>

#include "toolkit/persistent_cookie_store.h"
#include "web/text/text_ops.h"

namespace tp::testing {

// `cookies` a cookie text ("trial_sid=…; trial_user=…"), `domain` the site's.
inline void put_session_in_store(platform::qt::PersistentCookieStore& store, const std::string& cookies,
                                 const std::string& domain, const std::string& session_cookie = "trial_sid") {
  for (const std::string& entry : web::text_split(cookies, "; ")) {
    const auto eq = entry.find('=');
    QNetworkCookie cookie(QByteArray::fromStdString(entry.substr(0, eq)),
                          QByteArray::fromStdString(entry.substr(eq + 1)));
    cookie.setDomain(QString::fromStdString("." + domain));
    cookie.setPath(QStringLiteral("/"));
    cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
    cookie.setHttpOnly(entry.substr(0, eq) == session_cookie);
    store.insert(cookie);
  }
}

}  // namespace tp::testing
