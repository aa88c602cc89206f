/*
 * Tries a strict hand-written parse first and gives the whole untouched value to Qt as soon as a
 * check fails. usual_cookie() walks the fields between semicolons, filling a local cookie that is
 * dropped on refusal, so no half-parsed result gets out. The helpers below it judge dates, names
 * and domains, and refuse when in doubt: a refusal costs only time, while a wrong acceptance would
 * give a cookie that differs from Qt's.
 */
#include "platform/qt/set_cookie.h"

#include <QByteArray>
#include <QDateTime>
#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/ascii.h"

namespace tp::platform::qt {
namespace {

// The caller guarantees that the range lies inside `s`. A non-digit gives -1; nine digits at most
// keep the sum within an int.
int digits(std::string_view s, std::size_t at, std::size_t count) {
  int n = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    n = n * 10 + (s[i] - '0');
  }
  return n;
}

// "Sun, 06 Nov 1994 08:49:37 GMT" exactly, with a weekday that fits the date;
// an invalid QDateTime for everything else.
QDateTime fixed_form_date(std::string_view s) {
  static constexpr std::string_view days[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  static constexpr std::string_view months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                "jul", "aug", "sep", "oct", "nov", "dec"};
  // The length is tested first, which makes each fixed offset here and below valid: day at 5,
  // month at 8, year at 12, time at 17.
  if (s.size() != 29 || s.substr(3, 2) != ", " || s[7] != ' ' || s[11] != ' ' || s[16] != ' ' ||
      s[19] != ':' || s[22] != ':' || !ascii_iequals(s.substr(25), " gmt")) {
    return {};
  }
  int month = 0;
  for (int m = 0; m < 12; ++m) {
    if (ascii_iequals(s.substr(8, 3), months[m])) month = m + 1;
  }
  const int day = digits(s, 5, 2), year = digits(s, 12, 4);
  const int hour = digits(s, 17, 2), minute = digits(s, 20, 2), second = digits(s, 23, 2);
  // The lower bounds also catch the -1 from digits(). A day too large for its month is left to
  // QDate.
  if (month == 0 || day < 1 || year < 1970 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59) {
    return {};
  }
  const QDate date(year, month, day);
  // Validity comes first, since an invalid date has weekday 0 and would index -1. 6 Nov 1994 is a
  // Sunday: 7 - 1 = 6, "sun".
  if (!date.isValid() || !ascii_iequals(s.substr(0, 3), days[date.dayOfWeek() - 1])) return {};
  return QDateTime(date, QTime(hour, minute, second), Qt::UTC);
}

QList<QNetworkCookie> qt_parse(std::string_view value) {
  return QNetworkCookie::parseCookies(QByteArray(value.data(), static_cast<qsizetype>(value.size())));
}

bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A host name of lower-case letters, digits and hyphens, which Qt's IDNA
// round trip leaves as it is.
bool plain_domain(std::string_view d) {
  // Shortens only the local view; the caller still stores the domain with its leading dot.
  if (!d.empty() && d.front() == '.') d.remove_prefix(1);
  if (d.empty() || d.size() > 253) return false;
  for (std::size_t begin = 0;;) {
    const std::size_t end = std::min(d.find('.', begin), d.size());
    const std::string_view label = d.substr(begin, end - begin);
    // An empty label also covers a trailing or doubled dot.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
        label.substr(0, 4) == "xn--") {
      return false;
    }
    for (char c : label) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    if (end == d.size()) return true;
    begin = end + 1;
  }
}

// The usual Set-Cookie value: a plain name and value, the attributes Qt
// knows, an expiry in the fixed form or as whole seconds. Nothing for
// anything else, which Qt then parses.
std::optional<QNetworkCookie> usual_cookie(std::string_view line) {
  for (char c : line) {
    // Bytes above 0x7f fail whether char is signed (negative) or unsigned.
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return std::nullopt;
  }
  QNetworkCookie cookie;
  QDateTime expiry;
  bool first = true;
  for (std::size_t begin = 0;;) {
    // For "a=1; Path=/" the first field is "a=1" (0 to 3); the next begins at 4, and its space is
    // trimmed.
    const std::size_t end = std::min(line.find(';', begin), line.size());
    const std::string_view field = line.substr(begin, end - begin);
    const std::size_t eq = field.find('=');
    const std::string_view name = ascii_trim(field.substr(0, eq));
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : ascii_trim(field.substr(eq + 1));
    // The first field is the cookie itself, even if it is named like an attribute.
    if (first) {
      if (eq == std::string_view::npos || name.empty()) return std::nullopt;
      for (char c : name) {
        if (!token_char(c)) return std::nullopt;
      }
      if (value.find_first_of(" ,") != std::string_view::npos) return std::nullopt;
      cookie.setName(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
      cookie.setValue(QByteArray(value.data(), static_cast<qsizetype>(value.size())));
      first = false;
    } else if (ascii_iequals(name, "expires")) {
      // Shared with Max-Age: whichever comes last in the line decides.
      expiry = fixed_form_date(value);
      if (!expiry.isValid()) return std::nullopt;
    } else if (ascii_iequals(name, "max-age")) {
      // Nine digits fit an int; a minus sign is refused here, so "-1" goes to Qt.
      if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
      }
      const int seconds = digits(value, 0, value.size());
      // As Qt does: no time left means the earliest time there is.
      expiry = seconds <= 0 ? QDateTime::fromSecsSinceEpoch(0, Qt::UTC)
                            : QDateTime::currentDateTimeUtc().addSecs(seconds);
    } else if (ascii_iequals(name, "domain")) {
      if (!value.empty()) {
        if (!plain_domain(value)) return std::nullopt;
        cookie.setDomain(QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size())));
      }
    } else if (ascii_iequals(name, "path")) {
      // A path without a leading slash clears one set by an earlier field.
      cookie.setPath(value.substr(0, 1) == "/"
                         ? QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size()))
                         : QString());
    } else if (ascii_iequals(name, "secure")) {
      cookie.setSecure(true);
    } else if (ascii_iequals(name, "httponly")) {
      cookie.setHttpOnly(true);
    } else if (!name.empty() || !value.empty()) {
      // Empty fields, as after a closing semicolon, never get here and are skipped.
      return std::nullopt;  // SameSite and the rest: Qt's business
    }
    if (end == line.size()) break;
    begin = end + 1;
  }
  // Without an expiry the cookie stays a session cookie.
  if (expiry.isValid()) cookie.setExpirationDate(expiry);
  return cookie;
}

}  // namespace

QList<QNetworkCookie> parse_set_cookie(const std::string& value) {
  if (std::optional<QNetworkCookie> cookie = usual_cookie(value)) return {*cookie};
  return qt_parse(value);
}

}  // namespace tp::platform::qt
