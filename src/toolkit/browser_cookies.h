#pragma once

#include <QList>
#include <QNetworkCookie>

namespace tp::platform::qt {

// Where the embedded browser's cookies live: the ones it starts with, and
// every cookie its pages set or remove, HttpOnly ones included.
class BrowserCookies {
 public:
  virtual ~BrowserCookies() = default;
  virtual QList<QNetworkCookie> all() const = 0;
  virtual void insert(const QNetworkCookie& cookie) = 0;
  virtual void remove(const QNetworkCookie& cookie) = 0;
};

}  // namespace tp::platform::qt
