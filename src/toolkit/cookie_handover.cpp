#include "toolkit/cookie_handover.h"

#include <QDateTime>
#include <QList>

namespace tp::platform::qt::handover {
namespace {

constexpr auto base64 = QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors;

std::optional<QByteArray> from_base64(const QByteArray& field) {
  QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(field, base64);
  if (!decoded) return std::nullopt;
  return std::move(decoded.decoded);
}

char same_site_letter(QNetworkCookie::SameSite policy) {
  switch (policy) {
    case QNetworkCookie::SameSite::None: return 'n';
    case QNetworkCookie::SameSite::Lax: return 'l';
    case QNetworkCookie::SameSite::Strict: return 't';
    case QNetworkCookie::SameSite::Default: break;
  }
  return 'd';
}

}  // namespace

// "+" or "-", then name, value, domain and path in base64, the expiry in
// milliseconds since the epoch ("-" for a session cookie), and the flags
// (s secure, h HttpOnly, then the same-site letter).
QByteArray cookie_line(bool added, const QNetworkCookie& cookie) {
  QByteArray line(added ? "+ " : "- ");
  line += cookie.name().toBase64(base64) + ' ';
  line += cookie.value().toBase64(base64) + ' ';
  line += cookie.domain().toUtf8().toBase64(base64) + ' ';
  line += cookie.path().toUtf8().toBase64(base64) + ' ';
  line += cookie.isSessionCookie() ? QByteArray("-")
                                   : QByteArray::number(cookie.expirationDate().toMSecsSinceEpoch());
  line += ' ';
  if (cookie.isSecure()) line += 's';
  if (cookie.isHttpOnly()) line += 'h';
  line += same_site_letter(cookie.sameSitePolicy());
  line += '\n';
  return line;
}

std::optional<CookieChange> read_cookie_line(QByteArrayView line) {
  const QList<QByteArray> fields = line.toByteArray().split(' ');
  if (fields.size() != 7 || (fields[0] != "+" && fields[0] != "-")) return std::nullopt;
  const auto name = from_base64(fields[1]);
  const auto value = from_base64(fields[2]);
  const auto domain = from_base64(fields[3]);
  const auto path = from_base64(fields[4]);
  if (!name || name->isEmpty() || !value || !domain || !path) return std::nullopt;

  CookieChange change;
  change.added = fields[0] == "+";
  QNetworkCookie& cookie = change.cookie;
  cookie.setName(*name);
  cookie.setValue(*value);
  cookie.setDomain(QString::fromUtf8(*domain));
  cookie.setPath(QString::fromUtf8(*path));
  if (fields[5] != "-") {
    bool ok = false;
    const qint64 ms = fields[5].toLongLong(&ok);
    if (!ok) return std::nullopt;
    cookie.setExpirationDate(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
  }
  const QByteArray& flags = fields[6];
  if (flags.isEmpty()) return std::nullopt;
  cookie.setSecure(flags.contains('s'));
  cookie.setHttpOnly(flags.contains('h'));
  switch (flags.back()) {
    case 'n': cookie.setSameSitePolicy(QNetworkCookie::SameSite::None); break;
    case 'l': cookie.setSameSitePolicy(QNetworkCookie::SameSite::Lax); break;
    case 't': cookie.setSameSitePolicy(QNetworkCookie::SameSite::Strict); break;
    case 'd': break;
    default: return std::nullopt;
  }
  return change;
}

}  // namespace tp::platform::qt::handover
