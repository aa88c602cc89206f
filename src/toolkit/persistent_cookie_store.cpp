#include "toolkit/persistent_cookie_store.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <string_view>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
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
// so the cookies are never readable by others, not even for a moment. Each
// save has a temporary file of its own: two processes never write one file.
// Gives 0 or the errno of the failure.
int write_private_file(const QString& path, const QByteArray& data) {
  const QByteArray target = QFile::encodeName(path);
  QByteArray temp = target + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return errno;
  const char* p = data.constData();
  qsizetype left = data.size();
  int error = 0;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    p += n;
    left -= n;
  }
  if (::fsync(fd) != 0 && error == 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.constData(), target.constData()) != 0) error = errno;
  if (error != 0) ::unlink(temp.constData());
  return error;
}

std::string error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

bool expired(const QNetworkCookie& cookie, const QDateTime& now) {
  return !cookie.isSessionCookie() && cookie.expirationDate() <= now;
}

QList<QNetworkCookie> parse_file(const QByteArray& data) {
  QList<QNetworkCookie> cookies;
  for (const QByteArray& line : data.split('\n')) {
    if (!line.isEmpty()) cookies += QNetworkCookie::parseCookies(line);
  }
  return cookies;
}

QList<QNetworkCookie> parse_line(const std::string& line) {
  return QNetworkCookie::parseCookies(QByteArray::fromStdString(line));
}

QByteArray file_text(const CookieLines& lines) {
  QByteArray data;
  for (const auto& [id, line] : lines) {
    data.append(line.data(), static_cast<qsizetype>(line.size()));
    data += '\n';
  }
  return data;
}

CookieTime current_time() { return CookieTime(std::chrono::milliseconds(QDateTime::currentMSecsSinceEpoch())); }

// The line is Qt's full raw form, which the file holds and parses back.
StoredCookie stored(const QNetworkCookie& cookie) {
  std::optional<CookieTime> expires;
  if (!cookie.isSessionCookie()) {
    expires = CookieTime(std::chrono::milliseconds(cookie.expirationDate().toMSecsSinceEpoch()));
  }
  return {{cookie.name().toStdString(), cookie.domain().toStdU16String(), cookie.path().toStdU16String()},
          cookie.toRawForm(QNetworkCookie::Full).toStdString(), expires};
}

std::vector<StoredCookie> stored(const QList<QNetworkCookie>& cookies) {
  std::vector<StoredCookie> all;
  all.reserve(static_cast<std::size_t>(cookies.size()));
  for (const QNetworkCookie& cookie : cookies) all.push_back(stored(cookie));
  return all;
}

// Holds an exclusive flock() on "<file>.lock" while it lives, so the stores
// of several processes save one at a time. flock needs only an open
// descriptor: a lock file this process may not write (another user's, a
// backup restored read-only, a directory) is opened for reading and locks
// all the same. The wait is bounded so that a process that hangs with the
// lock stalls no save and no exit of the others.
class FileLock {
 public:
  FileLock(const QString& path, std::chrono::milliseconds wait) {
    const QString lock = path + QStringLiteral(".lock");
    const QByteArray name = QFile::encodeName(lock);
    fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      why_ = "its lock file " + lock.toStdString() + " cannot be opened (" + error_text(errno) +
             "); remove it or let this user read it";
      return;
    }
    const auto give_up = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        why_ = "its lock file " + lock.toStdString() + " cannot be locked (" + error_text(errno) + ")";
        return;
      }
      if (std::chrono::steady_clock::now() >= give_up) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", std::chrono::duration<double>(wait).count());
        why_ = "another program (trialpilot, its login window or trialpilot-run) has held its lock file " +
               lock.toStdString() + " for over " + seconds + " s";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Empty when the lock is held, else why it is not.
  const std::string& why_not() const { return why_; }

 private:
  int fd_ = -1;
  std::string why_;
};

}  // namespace

PersistentCookieStore::PersistentCookieStore(QString file_path, std::chrono::milliseconds lock_wait)
    : path_(std::move(file_path)), lock_wait_(lock_wait) {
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
  write_pending(true);
}

void PersistentCookieStore::changed() {
  if (!dirty_ || held_back_) {
    dirty_ = true;
    held_back_ = false;
    wake_.notify_all();
  }
}

// Gathers changes for up to save_delay, then writes them in one go.
void PersistentCookieStore::writer() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return (dirty_ && !held_back_) || closing_; });
    if (closing_) return;
    wake_.wait_for(lock, save_delay, [this] { return closing_; });
    if (closing_) return;  // the destructor writes what is left
    lock.unlock();
    write_pending();
    lock.lock();
  }
}

void PersistentCookieStore::flush() { write_pending(); }

void PersistentCookieStore::set_save_hook(std::function<void()> hook) {
  std::lock_guard write_lock(write_mutex_);
  save_hook_ = std::move(hook);
}

void PersistentCookieStore::write_pending(bool last) {
  std::lock_guard write_lock(write_mutex_);
  CookieSnapshot jar;
  {
    std::lock_guard lock(mutex_);
    if (!dirty_) return;
    dirty_ = false;
    jar = {stored(jar_.allCookies()), current_time()};
  }
  QDir().mkpath(QFileInfo(path_).absolutePath());
  ::chmod(QFile::encodeName(QFileInfo(path_).absolutePath()).constData(), 0700);
  const FileLock file_lock(path_, lock_wait_);
  if (!file_lock.why_not().empty()) {
    refuse(file_lock.why_not(), last);
    return;
  }
  const QByteArray before = read_file(path_);
  if (save_hook_) save_hook_();
  SaveMerge merge = merge_save(seen_, jar, {stored(parse_file(before)), current_time()});
  if (const QByteArray data = file_text(merge.write); data != before) {
    if (const int error = write_private_file(path_, data); error != 0) {
      refuse("it cannot be written (" + error_text(error) + ")", last);
      return;
    }
  }
  told_ = false;
  // Not over a cookie the jar changed during this save: the next save writes that.
  {
    std::lock_guard lock(mutex_);
    const JarUpdate update = without_changes_since(merge.jar, jar.cookies, stored(jar_.allCookies()));
    for (const auto& [id, line] : update.take_in) {
      for (const QNetworkCookie& cookie : parse_line(line)) jar_.insertCookie(cookie);
    }
    for (const auto& [id, line] : update.drop) {
      for (const QNetworkCookie& cookie : parse_line(line)) jar_.deleteCookie(cookie);
    }
  }
  seen_ = std::move(merge.write);
}

// The changes stay in the jar, marked unsaved; the writer leaves them until
// the next change (retrying at once would only wait out the same lock
// again), and flush() or the end try again. One message until a save works.
void PersistentCookieStore::refuse(const std::string& why, bool last) {
  {
    std::lock_guard lock(mutex_);
    if (!dirty_) {
      dirty_ = true;
      held_back_ = true;
    }
  }
  if (told_ && !last) return;
  told_ = true;
  std::fprintf(stderr, "%s: the cookies were not saved to %s: %s. %s\n", program_invocation_short_name,
               QFile::encodeName(path_).constData(), why.c_str(),
               last ? "The cookie changes of this session are lost."
                    : "They are kept in memory; the next save tries again.");
}

void PersistentCookieStore::load() {
  // No lock: every save replaces the file by rename, so a reading sees one
  // whole save, and a program starts even while another holds the lock.
  const QList<QNetworkCookie> cookies = parse_file(read_file(path_));
  const QDateTime now = QDateTime::currentDateTimeUtc();
  QList<QNetworkCookie> live;
  for (const QNetworkCookie& cookie : cookies) {
    if (!cookie.isSessionCookie() && !expired(cookie, now)) live.append(cookie);
  }
  std::lock_guard write_lock(write_mutex_);
  seen_ = lasting({stored(live), current_time()});
  std::lock_guard lock(mutex_);
  jar_.setAllCookies(live);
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

std::set<std::string> PersistentCookieStore::secure_cookie_names(const std::string& url) {
  std::lock_guard lock(mutex_);
  std::set<std::string> names;
  for (const QNetworkCookie& cookie : jar_.cookiesForUrl(QUrl(QString::fromStdString(url)))) {
    if (cookie.isSecure()) names.insert(cookie.name().toStdString());
  }
  return names;
}

void PersistentCookieStore::store_from_response(const std::string& url,
                                                const std::vector<std::string>& set_cookie_values) {
  if (set_cookie_values.empty()) return;
  QList<QNetworkCookie> cookies;
  for (const std::string& value : set_cookie_values) {
    cookies += QNetworkCookie::parseCookies(QByteArray(value.data(), static_cast<qsizetype>(value.size())));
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
