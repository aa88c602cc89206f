#include "platform/qt/persistent_cookie_store.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tp::platform::qt {
namespace {

QByteArray read_file(const QString& path) {
  QByteArray data;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return data;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, n);
  }
  ::close(fd);
  return data;
}

// Written beside the target and renamed over it, created 0600 from the start
// so the cookies are never readable by others, not even for a moment.
bool write_private_file(const QString& path, const QByteArray& data) {
  const QByteArray target = QFile::encodeName(path);
  const QByteArray temp = target + ".tmp";
  const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);  // an older temp file may have had other bits
  const char* p = data.constData();
  qsizetype left = data.size();
  bool ok = true;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= n;
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.constData(), target.constData()) != 0) {
    ::unlink(temp.constData());
    return false;
  }
  return true;
}

bool expired(const QNetworkCookie& cookie, const QDateTime& now) {
  return !cookie.isSessionCookie() && cookie.expirationDate() <= now;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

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
  if (s.size() != 29 || s.substr(3, 2) != ", " || s[7] != ' ' || s[11] != ' ' || s[16] != ' ' ||
      s[19] != ':' || s[22] != ':' || !iequals(s.substr(25), " gmt")) {
    return {};
  }
  int month = 0;
  for (int m = 0; m < 12; ++m) {
    if (iequals(s.substr(8, 3), months[m])) month = m + 1;
  }
  const int day = digits(s, 5, 2), year = digits(s, 12, 4);
  const int hour = digits(s, 17, 2), minute = digits(s, 20, 2), second = digits(s, 23, 2);
  if (month == 0 || day < 1 || year < 1970 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59) {
    return {};
  }
  const QDate date(year, month, day);
  if (!date.isValid() || !iequals(s.substr(0, 3), days[date.dayOfWeek() - 1])) return {};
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
  if (!d.empty() && d.front() == '.') d.remove_prefix(1);
  if (d.empty() || d.size() > 253) return false;
  for (std::size_t begin = 0;;) {
    const std::size_t end = std::min(d.find('.', begin), d.size());
    const std::string_view label = d.substr(begin, end - begin);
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
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return std::nullopt;
  }
  QNetworkCookie cookie;
  QDateTime expiry;
  bool first = true;
  for (std::size_t begin = 0;;) {
    const std::size_t end = std::min(line.find(';', begin), line.size());
    const std::string_view field = line.substr(begin, end - begin);
    const std::size_t eq = field.find('=');
    const std::string_view name = trimmed(field.substr(0, eq));
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : trimmed(field.substr(eq + 1));
    if (first) {
      if (eq == std::string_view::npos || name.empty()) return std::nullopt;
      for (char c : name) {
        if (!token_char(c)) return std::nullopt;
      }
      if (value.find_first_of(" ,") != std::string_view::npos) return std::nullopt;
      cookie.setName(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
      cookie.setValue(QByteArray(value.data(), static_cast<qsizetype>(value.size())));
      first = false;
    } else if (iequals(name, "expires")) {
      expiry = fixed_form_date(value);
      if (!expiry.isValid()) return std::nullopt;
    } else if (iequals(name, "max-age")) {
      if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
      }
      const int seconds = digits(value, 0, value.size());
      // As Qt does: no time left means the earliest time there is.
      expiry = seconds <= 0 ? QDateTime::fromSecsSinceEpoch(0, Qt::UTC)
                            : QDateTime::currentDateTimeUtc().addSecs(seconds);
    } else if (iequals(name, "domain")) {
      if (!value.empty()) {
        if (!plain_domain(value)) return std::nullopt;
        cookie.setDomain(QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size())));
      }
    } else if (iequals(name, "path")) {
      cookie.setPath(value.substr(0, 1) == "/"
                         ? QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size()))
                         : QString());
    } else if (iequals(name, "secure")) {
      cookie.setSecure(true);
    } else if (iequals(name, "httponly")) {
      cookie.setHttpOnly(true);
    } else if (!name.empty() || !value.empty()) {
      return std::nullopt;  // SameSite and the rest: Qt's business
    }
    if (end == line.size()) break;
    begin = end + 1;
  }
  if (expiry.isValid()) cookie.setExpirationDate(expiry);
  return cookie;
}

}  // namespace

QList<QNetworkCookie> parse_set_cookie(const std::string& value) {
  if (std::optional<QNetworkCookie> cookie = usual_cookie(value)) return {*cookie};
  return qt_parse(value);
}

PersistentCookieStore::PersistentCookieStore(QString file_path) : path_(std::move(file_path)) {
  load();
  writer_ = std::thread([this] { writer(); });
}

PersistentCookieStore::~PersistentCookieStore() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  writer_.join();
  write_pending();
}

void PersistentCookieStore::changed() {
  if (!dirty_) {
    dirty_ = true;
    wake_.notify_all();
  }
}

// Gathers changes for up to save_delay, then writes them in one go.
void PersistentCookieStore::writer() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return dirty_ || closing_; });
    if (closing_) return;
    wake_.wait_for(lock, save_delay, [this] { return closing_; });
    if (closing_) return;  // the destructor writes what is left
    lock.unlock();
    write_pending();
    lock.lock();
  }
}

void PersistentCookieStore::flush() { write_pending(); }

void PersistentCookieStore::write_pending() {
  // The snapshot is taken under write_mutex_, so writes land in snapshot order.
  std::lock_guard write_lock(write_mutex_);
  QByteArray data;
  {
    std::lock_guard lock(mutex_);
    if (!dirty_) return;
    dirty_ = false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QNetworkCookie& cookie : jar_.allCookies()) {
      if (cookie.isSessionCookie() || expired(cookie, now)) continue;
      data += cookie.toRawForm(QNetworkCookie::Full);
      data += '\n';
    }
  }
  // Session cookies change often and are never saved: skip writes that
  // would not change the file.
  if (written_ == data) return;
  QDir().mkpath(QFileInfo(path_).absolutePath());
  ::chmod(QFile::encodeName(QFileInfo(path_).absolutePath()).constData(), 0700);
  if (write_private_file(path_, data)) {
    written_ = data;
  } else {
    // Kept for the next change or the final write.
    std::lock_guard lock(mutex_);
    dirty_ = true;
  }
}

void PersistentCookieStore::load() {
  QList<QNetworkCookie> cookies;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (const QByteArray& line : read_file(path_).split('\n')) {
    if (line.isEmpty()) continue;
    for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(line)) {
      if (!cookie.isSessionCookie() && !expired(cookie, now)) cookies.append(cookie);
    }
  }
  std::lock_guard lock(mutex_);
  jar_.setAllCookies(cookies);
}

std::string PersistentCookieStore::cookies_for_url(const std::string& url, bool include_http_only) {
  std::lock_guard lock(mutex_);
  std::string text;
  for (const QNetworkCookie& cookie : jar_.cookiesForUrl(QUrl(QString::fromStdString(url)))) {
    if (cookie.isHttpOnly() && !include_http_only) continue;
    if (!text.empty()) text += "; ";
    text += cookie.name().toStdString();
    text += '=';
    text += cookie.value().toStdString();
  }
  return text;
}

void PersistentCookieStore::store_from_response(const std::string& url,
                                                const std::vector<std::string>& set_cookie_values) {
  if (set_cookie_values.empty()) return;
  QList<QNetworkCookie> cookies;
  for (const std::string& value : set_cookie_values) {
    cookies += parse_set_cookie(value);
  }
  std::lock_guard lock(mutex_);
  // The jar checks each cookie's domain against the answering address and
  // treats an expiry in the past as a deletion.
  jar_.setCookiesFromUrl(cookies, QUrl(QString::fromStdString(url)));
  changed();
}

void PersistentCookieStore::insert(const QNetworkCookie& cookie) {
  std::lock_guard lock(mutex_);
  if (expired(cookie, QDateTime::currentDateTimeUtc())) {
    jar_.deleteCookie(cookie);
  } else {
    jar_.insertCookie(cookie);
  }
  changed();
}

void PersistentCookieStore::remove(const QNetworkCookie& cookie) {
  std::lock_guard lock(mutex_);
  jar_.deleteCookie(cookie);
  changed();
}

QList<QNetworkCookie> PersistentCookieStore::all() const {
  std::lock_guard lock(mutex_);
  return jar_.allCookies();
}

}  // namespace tp::platform::qt
