#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QString>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "transport/cookie_save_merge.h"
#include "transport/cookie_store.h"
#include "toolkit/browser_cookies.h"

namespace tp::platform::qt {

// The per-user cookie store: Qt's jar does the parsing and URL matching, a
// file under the user's data directory (mode 0600) keeps the cookies that
// carry an expiry, so a member stays logged in across restarts. Session
// cookies live as long as the process, as in a browser.
//
// The file is written behind: a change is saved by a thread of the store
// within about a second, and at flush() or destruction, so an answer that
// sets a cookie never waits for the disk and the lock is never held across
// file I/O. A crash loses at most the last second of changes.
//
// Several processes may keep a store on one file (the program, its login
// window and trialpilot-run). A write takes an exclusive lock on
// "<file>.lock", reads the file again and puts only this store's own changes
// since its last look on top, so no process undoes what another saved; the
// others' changes are taken into this store's jar at that moment too, except
// where the jar changed during the save (that change is newer and is saved
// next). A save never writes without the lock: when the lock cannot be had
// within lock_wait, the save is refused with a message on stderr and the
// changes stay in memory for a later save.

class PersistentCookieStore final : public CookieStore, public BrowserCookies {
 public:
  // How long after a change the file is written at the latest (plus the write).
  static constexpr std::chrono::milliseconds save_delay{500};

  // How long a save waits for another process's lock before it gives up.
  static constexpr std::chrono::milliseconds default_lock_wait{10'000};

  explicit PersistentCookieStore(QString file_path, std::chrono::milliseconds lock_wait = default_lock_wait);
  ~PersistentCookieStore() override;
  PersistentCookieStore(const PersistentCookieStore&) = delete;
  PersistentCookieStore& operator=(const PersistentCookieStore&) = delete;

  std::string cookies_for_url(const std::string& url, bool include_http_only) override;
  void store_from_response(const std::string& url,
                           const std::vector<std::string>& set_cookie_values) override;
  std::set<std::string> secure_cookie_names(const std::string& url) override;

  // The embedded browser's view of the store.
  void insert(const QNetworkCookie& cookie) override;
  void remove(const QNetworkCookie& cookie) override;
  QList<QNetworkCookie> all() const override;

  const QString& file_path() const { return path_; }

  // Writes pending changes now; returns once they are on disk, or once the
  // save failed or was refused (they stay pending then).
  void flush();

  // For tests: called in each save between reading the file and writing it,
  // with the file's lock held.
  void set_save_hook(std::function<void()> hook);

 private:
  class Jar final : public QNetworkCookieJar {
   public:
    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::deleteCookie;
    using QNetworkCookieJar::insertCookie;
    using QNetworkCookieJar::setAllCookies;
  };
  void load();
  void changed();  // with the lock held
  void write_pending(bool last = false);
  void refuse(const std::string& why, bool last);  // with write_mutex_
  void writer();

  QString path_;
  std::chrono::milliseconds lock_wait_;
  mutable std::mutex mutex_;  // the jar and the flags below; never held for disk I/O
  Jar jar_;
  std::condition_variable wake_;
  bool dirty_ = false;
  bool held_back_ = false;  // a save was refused: the writer waits for the next change
  bool closing_ = false;
  std::mutex write_mutex_;  // one file write at a time, in the order of their snapshots
  CookieLines seen_;  // the file as this store last read or wrote it, with write_mutex_
  std::function<void()> save_hook_;  // with write_mutex_
  bool told_ = false;  // a refusal was reported and no save has worked since, with write_mutex_
  std::thread writer_;
};

}  // namespace tp::platform::qt
