#include "platform/qt/persistent_cookie_store.h"

#include "platform/qt/set_cookie.h"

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

}  // namespace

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
