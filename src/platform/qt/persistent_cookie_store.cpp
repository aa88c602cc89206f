/*
 * Keeps cookies in an in-memory jar and mirrors those with an expiry to a file that several
 * processes may share. Calls that alter the jar mark it dirty, and a background thread saves after
 * a short delay. Each save merges three states: the jar, the file as it is now, and seen_, the
 * state both last agreed on. mutex_ guards the jar and the flags, write_mutex_ guards seen_ and
 * whole saves; where both are needed, write_mutex_ is taken first.
 */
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
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tp::platform::qt {
namespace {

// A file that cannot be opened gives empty bytes, so a first run simply starts with no cookies.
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
    // A write may take only part: of 10000 bytes with 4096 written, the next round starts at byte
    // 4096 with 5904 left.
    p += n;
    left -= n;
  }
  // The data must be on disk before the rename, or a crash could leave the new name on incomplete
  // contents. The call stands before "&& ok" so that it, and the close below, run even after a
  // failed write.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.constData(), target.constData()) != 0) {
    ::unlink(temp.constData());
    return false;
  }
  return true;
}

// A session cookie has no expiry date to compare, hence the first test. An expiry equal to now
// already counts as past.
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

// Holds flock() on "<file>.lock" while it lives: the stores of other
// processes read and write the file one at a time. Without a lock file (a
// directory that cannot be written) the store goes on unlocked.
class FileLock {
 public:
  FileLock(const QString& path, int operation) {
    // The lock sits on a file of its own because each save replaces the cookie file by rename; a
    // lock on that one would stay with the replaced file.
    fd_ = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, operation) != 0 && errno == EINTR) {
    }
  }
  ~FileLock() {
    // Closing the descriptor also releases the lock.
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

PersistentCookieStore::PersistentCookieStore(QString file_path) : path_(std::move(file_path)) {
  // Runs before the thread exists, so the writer starts from a filled jar and a set seen_.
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
  // The thread has ended without saving, so changes still inside the delay are written here.
  write_pending();
}

// Call with mutex_ held. Only the first change after a save wakes the writer; later ones join the
// save already pending.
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
    // Waits on closing_ alone, so further changes do not cut the delay short, but shutdown does.
    wake_.wait_for(lock, save_delay, [this] { return closing_; });
    if (closing_) return;  // the destructor writes what is left
    // write_pending() locks mutex_ itself, and holding it here would deadlock.
    lock.unlock();
    write_pending();
    lock.lock();
  }
}

void PersistentCookieStore::flush() { write_pending(); }

void PersistentCookieStore::write_pending() {
  std::lock_guard write_lock(write_mutex_);
  Saved ours;
  {
    std::lock_guard lock(mutex_);
    if (!dirty_) return;
    // Cleared together with taking the snapshot: a change made during the file work below sets it
    // again and gets its own save.
    dirty_ = false;
    ours = persistent(jar_.allCookies());
  }
  // The directory has to exist before the lock file can be created in it.
  QDir().mkpath(QFileInfo(path_).absolutePath());
  ::chmod(QFile::encodeName(QFileInfo(path_).absolutePath()).constData(), 0700);
  const FileLock file_lock(path_, LOCK_EX);
  const QByteArray before = read_file(path_);
  const Saved theirs = persistent(parse_file(before));
  // The file as it is, with this store's changes since it last looked on top.
  Saved merged = theirs;
  std::vector<Key> keys;
  for (const auto& [key, raw] : seen_) keys.push_back(key);
  for (const auto& [key, raw] : ours) keys.push_back(key);
  for (const Key& key : keys) {
    // A key counts as changed here when ours differs from seen_. With seen A=1, ours A=2 and file
    // A=3, the merge keeps 2; with ours still 1, it keeps 3. The second half compares texts only
    // when both entries exist.
    const auto mine = ours.find(key);
    const auto seen = seen_.find(key);
    const bool changed = (mine == ours.end()) != (seen == seen_.end()) ||
                         (mine != ours.end() && mine->second != seen->second);
    if (!changed) continue;
    if (mine == ours.end()) {
      merged.erase(key);
    } else {
      merged[key] = mine->second;
    }
  }
  QByteArray data;
  for (const auto& [key, raw] : merged) data += raw + '\n';
  if (data != before && !write_private_file(path_, data)) {
    // Kept for the next change or the final write.
    std::lock_guard lock(mutex_);
    // seen_ stays as it was, so the next attempt finds the same differences again.
    dirty_ = true;
    return;
  }
  // What another store saved meanwhile, and this one did not change, comes in.
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, raw] : theirs) {
      const auto seen = seen_.find(key);
      const auto mine = ours.find(key);
      const bool we_kept = (mine == ours.end()) == (seen == seen_.end()) &&
                           (mine == ours.end() || mine->second == seen->second);
      if ((seen == seen_.end() || seen->second != raw) && we_kept) {
        for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(raw)) jar_.insertCookie(cookie);
      }
    }
    // A cookie gone from the file but unchanged here was removed by another store, so it leaves
    // the jar too.
    for (const auto& [key, raw] : seen_) {
      if (!theirs.contains(key) && ours.contains(key) && ours.at(key) == raw) {
        for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(raw)) jar_.deleteCookie(cookie);
      }
    }
  }
  seen_ = std::move(merged);
}

// Keyed by name, domain and path, so the same name under two paths makes two entries. The full raw
// form is both the line in the file and the text compared to detect changes.
PersistentCookieStore::Saved PersistentCookieStore::persistent(const QList<QNetworkCookie>& cookies) {
  Saved saved;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (const QNetworkCookie& cookie : cookies) {
    if (cookie.isSessionCookie() || expired(cookie, now)) continue;
    saved[{cookie.name(), cookie.domain(), cookie.path()}] = cookie.toRawForm(QNetworkCookie::Full);
  }
  return saved;
}

void PersistentCookieStore::load() {
  QList<QNetworkCookie> cookies;
  {
    const FileLock file_lock(path_, LOCK_SH);
    cookies = parse_file(read_file(path_));
  }
  const QDateTime now = QDateTime::currentDateTimeUtc();
  QList<QNetworkCookie> live;
  for (const QNetworkCookie& cookie : cookies) {
    if (!cookie.isSessionCookie() && !expired(cookie, now)) live.append(cookie);
  }
  // Same lock order as write_pending(). seen_ becomes the baseline for the first merge, and
  // nothing is marked dirty.
  std::lock_guard write_lock(write_mutex_);
  seen_ = persistent(live);
  std::lock_guard lock(mutex_);
  jar_.setAllCookies(live);
}

// Builds a Cookie header value such as "a=1; b=2", or an empty string when nothing matches.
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

// An already expired cookie acts as a removal. Unlike store_from_response(), no answering address
// is involved.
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
