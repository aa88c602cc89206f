#include "toolkit/persistent_cookie_store.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "web/cookies.h"

namespace tp::platform::qt {
namespace {

class CookieStoreTest : public ::testing::Test {
 protected:
  QString path() const { return dir.filePath(QStringLiteral("data/cookies")); }
  QByteArray file() const {
    QFile f(path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QTemporaryDir dir;
};

// "c" + std::to_string(i) trips GCC 12's -Wrestrict in optimised builds.
std::string numbered(const char* prefix, int i) {
  std::string text(prefix);
  text += std::to_string(i);
  return text;
}

// "a=1; b=2" in the order of the names, whatever order the jar keeps.
std::string sorted(const std::string& cookies) {
  std::vector<std::string> pairs;
  for (std::string::size_type at = 0; at < cookies.size();) {
    const auto end = std::min(cookies.find("; ", at), cookies.size());
    pairs.push_back(cookies.substr(at, end - at));
    at = end + 2;
  }
  std::sort(pairs.begin(), pairs.end());
  std::string text;
  for (const std::string& pair : pairs) text += (text.empty() ? "" : "; ") + pair;
  return text;
}

// Polls without an event loop: the store saves on a thread of its own.
bool eventually(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(CookieStoreTest, PersistentCookiesSurviveInAPrivateFileSessionCookiesDoNot) {
  {
    PersistentCookieStore store(path());
    store.store_from_response("http://login.trial.localhost:18731/login/",
                              {"sid=s1; Max-Age=3600; Domain=trial.localhost; Path=/; HttpOnly",
                               "user=demo; Max-Age=3600; Domain=trial.localhost; Path=/",
                               "visit=1; Path=/"});
    EXPECT_EQ(store.cookies_for_url("http://login.trial.localhost:18731/", true), "sid=s1; user=demo; visit=1");
  }
  struct stat info {};
  ASSERT_EQ(::stat(path().toLocal8Bit().constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.filePath(QStringLiteral("data")).toLocal8Bit().constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);

  PersistentCookieStore again(path());
  EXPECT_EQ(again.cookies_for_url("http://www.trial.localhost:18731/", true), "sid=s1; user=demo");
  EXPECT_EQ(again.cookies_for_url("http://www.trial.localhost:18731/", false), "user=demo");
}

TEST_F(CookieStoreTest, CookiesApplyByDomainPathSecureAndExpiry) {
  PersistentCookieStore store(path());
  const std::string origin = "https://shop.example.test/account/login";
  store.store_from_response(origin, {"wide=1; Domain=example.test; Path=/",
                                     "host=2; Path=/",
                                     "deep=3; Path=/account",
                                     "safe=4; Path=/; Secure",
                                     "gone=5; Path=/; Expires=Thu, 01 Jan 2015 00:00:00 GMT",
                                     "foreign=6; Domain=other.test; Path=/"});
  const struct {
    const char* url;
    const char* cookies;
  } cases[] = {
      {"https://shop.example.test/account/x", "deep=3; wide=1; host=2; safe=4"},
      {"https://shop.example.test/", "wide=1; host=2; safe=4"},
      {"http://shop.example.test/", "wide=1; host=2"},
      {"http://example.test/", "wide=1"},
      {"http://a.b.example.test/account/", "wide=1"},
      {"http://other.test/", ""},
      {"http://notexample.test/", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.url);
    EXPECT_EQ(store.cookies_for_url(k.url, true), k.cookies);
  }
}

TEST_F(CookieStoreTest, AnAnswerCanReplaceAndDeleteACookie) {
  PersistentCookieStore store(path());
  const std::string url = "http://www.trial.localhost/";
  store.store_from_response(url, {"a=1; Path=/; Max-Age=600", "b=2; Path=/; Max-Age=600"});
  store.store_from_response(url, {"a=9; Path=/; Max-Age=600", "b=; Path=/; Max-Age=0"});
  EXPECT_EQ(store.cookies_for_url(url, true), "a=9");
  store.flush();
  EXPECT_EQ(PersistentCookieStore(path()).cookies_for_url(url, true), "a=9");
}

// The answer's attributes in any letter case and spacing, Max-Age after
// Expires, a host-only cookie, an empty value; only what lasts is saved.
// (Of Max-Age and Expires Qt takes whichever comes last.)
TEST_F(CookieStoreTest, AnAnswersAttributesWhateverTheirSpelling) {
  const std::string url = "http://www.trial.localhost/";
  const std::string sibling = "http://x.trial.localhost/";
  {
    PersistentCookieStore store(path());
    store.store_from_response(url, {"a=1; path=/; DOMAIN=Trial.Localhost; httponly; max-age=600",
                                    "b=2; Path=/; EXPIRES=Thu, 01 Jan 2015 00:00:00 GMT",
                                    "c=3; Path=/; Expires=Thu, 01 Jan 2015 00:00:00 GMT; Max-Age=600",
                                    "d=; Path=/; Max-Age=600",
                                    "e = 5 ; Path = / ",
                                    "f=6; Domain=.trial.localhost; Path=/; Expires=Thu, 01 Jan 2037 00:00:00 GMT",
                                    "g=7; Path=/; Max-Age=0"});
    EXPECT_EQ(sorted(store.cookies_for_url(url, true)), "a=1; c=3; d=; e=5; f=6");
    EXPECT_EQ(sorted(store.cookies_for_url(sibling, true)), "a=1; f=6");
    EXPECT_EQ(sorted(store.cookies_for_url(sibling, false)), "f=6");
    store.flush();
  }
  EXPECT_EQ(sorted(PersistentCookieStore(path()).cookies_for_url(url, true)), "a=1; c=3; d=; f=6");
}

TEST_F(CookieStoreTest, BrowserCookiesGoInWithTheirHttpOnlyFlag) {
  PersistentCookieStore store(path());
  QNetworkCookie sid("sid", "abc");
  sid.setDomain(QStringLiteral(".trial.localhost"));
  sid.setPath(QStringLiteral("/"));
  sid.setHttpOnly(true);
  sid.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
  store.insert(sid);
  EXPECT_EQ(store.cookies_for_url("http://trial.localhost:18731", false), "");
  EXPECT_EQ(store.cookies_for_url("http://trial.localhost:18731", true), "sid=abc");
  EXPECT_EQ(tp::web::read_site_cookies(&store, "http://trial.localhost:18731"), "sid=abc");
  store.remove(sid);
  EXPECT_EQ(store.cookies_for_url("http://trial.localhost:18731", true), "");
}

TEST_F(CookieStoreTest, ReadSiteCookiesTakesTheWholeTextHoweverLong) {
  PersistentCookieStore store(path());
  std::vector<std::string> set;
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    const std::string pair = numbered("c", i) + "=" + std::string(100, char('a' + i % 26));
    set.push_back(pair + "; Path=/; Domain=trial.localhost" + (i % 2 ? "; HttpOnly" : ""));
  }
  store.store_from_response("http://trial.localhost/", set);
  const std::string text = tp::web::read_site_cookies(&store, "http://trial.localhost");
  EXPECT_GT(text.size(), 3000u);
  // The reading with HttpOnly cookies leads; it holds every one of them.
  EXPECT_EQ(text, store.cookies_for_url("http://trial.localhost", true));
  for (int i = 0; i < 40; ++i) EXPECT_NE(text.find(numbered("c", i) + "="), std::string::npos) << i;
}

// A change reaches the file behind the answer: by the store's own thread
// while it lives, by flush(), or when the store goes.
TEST_F(CookieStoreTest, AChangeIsSavedBehindWithoutWaitingForTheEnd) {
  const std::string url = "http://www.trial.localhost/";
  const struct {
    const char* how;
    std::function<void(std::unique_ptr<PersistentCookieStore>&)> after_change;
  } cases[] = {
      {"store's thread", [](auto&) {}},
      {"flush", [](auto& store) { store->flush(); }},
      {"destruction", [](auto& store) { store.reset(); }},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.how);
    auto store = std::make_unique<PersistentCookieStore>(path());
    const std::string name = numbered("c", ++n);
    store->store_from_response(url, {name + "=v; Path=/; Max-Age=600"});
    k.after_change(store);
    EXPECT_TRUE(eventually([&] { return file().contains(QByteArray::fromStdString(name + "=v")); }));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    store.reset();
    EXPECT_EQ(PersistentCookieStore(path()).cookies_for_url(url, true).find(name + "=v") != std::string::npos, true);
  }
}

// Readers of the file only ever see a whole save: the cookie count never
// drops while cookies are only added, and every line is one whole cookie.
TEST_F(CookieStoreTest, TheFileIsNeverSeenHalfWritten) {
  PersistentCookieStore store(path());
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 300; ++i) {
      const std::string value(200, char('a' + i % 26));
      store.store_from_response("http://www.trial.localhost/",
                                {numbered("k", i) + "=" + value + "; Path=/; Max-Age=600"});
      if (i % 30 == 0) store.flush();
    }
    store.flush();
    done = true;
  });
  qsizetype most = 0;
  bool torn = false;
  for (;;) {
    const bool finished = done.load();  // before the reading, so it sees the last save
    const QByteArray data = file();
    if (data.isEmpty() && most == 0 && !finished) continue;
    if (!data.endsWith('\n')) torn = true;
    qsizetype count = 0;
    for (const QByteArray& line : data.split('\n')) {
      if (line.isEmpty()) continue;
      const QList<QNetworkCookie> cookies = QNetworkCookie::parseCookies(line);
      if (cookies.size() != 1 || !cookies.front().name().startsWith('k') || cookies.front().value().size() != 200) {
        torn = true;
      }
      ++count;
    }
    if (count < most) torn = true;
    most = std::max(most, count);
    if (torn || finished) break;
  }
  writer.join();
  EXPECT_FALSE(torn);
  EXPECT_EQ(most, 300);
}

// The store's lock is not held during a save: with a save stuck between
// reading the file and writing it, answers and readings still go through.
TEST_F(CookieStoreTest, AStuckSaveHoldsUpNoAnswer) {
  const std::string url = "http://www.trial.localhost/";
  auto store = std::make_unique<PersistentCookieStore>(path());
  store->store_from_response(url, {"first=1; Path=/; Max-Age=600"});
  store->flush();
  std::atomic<bool> in_save{false};
  std::atomic<bool> go_on{false};
  store->set_save_hook([&] {
    in_save = true;
    while (!go_on) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });

  store->store_from_response(url, {"second=2; Path=/; Max-Age=600"});
  std::thread flusher([&] { store->flush(); });
  const bool stuck = eventually([&] { return in_save.load(); });
  std::atomic<bool> answered{false};
  std::thread answers([&] {
    for (int i = 0; i < 50; ++i) {
      store->store_from_response(url, {numbered("n", i) + "=1; Path=/; Max-Age=600"});
      (void)store->cookies_for_url(url, true);
    }
    answered = true;
  });
  const bool went_through = eventually([&] { return answered.load(); });
  go_on = true;
  answers.join();
  flusher.join();
  EXPECT_TRUE(stuck);
  EXPECT_TRUE(went_through);
  store.reset();
  const std::string saved = PersistentCookieStore(path()).cookies_for_url(url, true);
  EXPECT_NE(saved.find("second=2"), std::string::npos);
  EXPECT_NE(saved.find("n49=1"), std::string::npos);
}

// Two stores on one file, as the program and trialpilot-run keep them: each
// saves its own changes on top of the other's, never over them, and at its
// save takes the other's new cookies, new values and deletions into its own
// jar, so a later save of its own does not bring back what the other changed.
TEST_F(CookieStoreTest, TwoStoresOnOneFileKeepEachOthersChanges) {
  const std::string site = "http://trial.localhost/";
  PersistentCookieStore a(path());
  PersistentCookieStore b(path());
  const struct {
    const char* what;
    PersistentCookieStore& store;
    const char* cookie;  // set with an expiry, or deleted by Max-Age=0
    const char* a_jar;
    const char* b_jar;
    const char* file;  // as a new store reads it
  } steps[] = {
      {"A logs in", a, "sid=a1", "sid=a1", "", "sid=a1"},
      {"B takes in A's new cookie", b, "pref=b1", "sid=a1", "pref=b1; sid=a1", "pref=b1; sid=a1"},
      // A logs the member out; B has not saved since, so its jar is as it was.
      {"A deletes its cookie", a, "sid=deleted; Max-Age=0", "pref=b1", "pref=b1; sid=a1", "pref=b1"},
      {"B takes in A's deletion", b, "pref=b2", "pref=b1", "pref=b2", "pref=b2"},
      {"A takes in B's new value", a, "other=a2", "other=a2; pref=b2", "pref=b2", "other=a2; pref=b2"},
      {"B's next save brings back nothing A deleted", b, "more=b3", "other=a2; pref=b2",
       "more=b3; other=a2; pref=b2", "more=b3; other=a2; pref=b2"},
      {"B deletes a cookie A took in", b, "pref=; Max-Age=0", "other=a2; pref=b2", "more=b3; other=a2",
       "more=b3; other=a2"},
      {"A takes in B's deletion", a, "last=a4", "last=a4; more=b3; other=a2", "more=b3; other=a2",
       "last=a4; more=b3; other=a2"},
      {"A's next save brings back nothing B deleted", a, "other=a5", "last=a4; more=b3; other=a5",
       "more=b3; other=a2", "last=a4; more=b3; other=a5"},
  };
  for (const auto& k : steps) {
    SCOPED_TRACE(k.what);
    std::string cookie = k.cookie;
    if (cookie.find("Max-Age") == std::string::npos) cookie += "; Max-Age=3600";
    k.store.store_from_response(site, {cookie + "; Path=/"});
    k.store.flush();
    EXPECT_EQ(sorted(a.cookies_for_url(site, true)), k.a_jar);
    EXPECT_EQ(sorted(b.cookies_for_url(site, true)), k.b_jar);
    EXPECT_EQ(sorted(PersistentCookieStore(path()).cookies_for_url(site, true)), k.file);
  }
}

// What stands at "<file>.lock". Root opens anything read-write that is a
// file, so the lock that cannot be opened for writing is a directory (EISDIR),
// and the one that cannot be opened at all points into a missing directory.
enum class LockKind { file, read_only_file, directory, dangling };

void make_lock(const QString& lock, LockKind kind) {
  const QByteArray name = QFile::encodeName(lock);
  ::unlink(name.constData());
  ::rmdir(name.constData());
  switch (kind) {
    case LockKind::file:
    case LockKind::read_only_file: {
      const int fd = ::open(name.constData(), O_WRONLY | O_CREAT, kind == LockKind::file ? 0600 : 0400);
      ASSERT_GE(fd, 0);
      ::close(fd);
      break;
    }
    case LockKind::directory:
      ASSERT_EQ(::mkdir(name.constData(), 0700), 0);
      break;
    case LockKind::dangling:
      ASSERT_EQ(::symlink((name + ".missing/lock").constData(), name.constData()), 0);
      break;
  }
}

// Holds flock() on a lock file as another process would.
class HeldLock {
 public:
  HeldLock(const QString& lock, int operation) {
    fd_ = ::open(QFile::encodeName(lock).constData(), O_RDONLY | O_CLOEXEC);
    held_ = fd_ >= 0 && ::flock(fd_, operation | LOCK_NB) == 0;
  }
  ~HeldLock() { release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool held() const { return held_; }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// Runs `work` on a thread and tells whether it came back; one that does not
// is joined (join(), or at the end) once the test has let go of what it
// waits on.
class Background {
 public:
  explicit Background(std::function<void()> work)
      : thread_([this, work = std::move(work)] {
          work();
          done_ = true;
        }) {}
  ~Background() { join(); }
  bool came_back() { return eventually([this] { return done_.load(); }); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

constexpr std::chrono::milliseconds short_wait{200};

// A save writes only under an exclusive lock on "<file>.lock", however that
// lock file came to be; when the lock cannot be had in time or at all, the
// save is refused with a message, and the cookies stay in the jar, unsaved,
// until a later save can write them.
TEST_F(CookieStoreTest, ASaveWithoutTheLockIsRefusedAndKeptForLater) {
  const std::string site = "http://trial.localhost/";
  const QString lock = path() + QStringLiteral(".lock");
  const struct {
    const char* what;
    LockKind kind;
    int held;  // how the test holds the lock; 0: not at all
    const char* reason;
  } cases[] = {
      {"held", LockKind::file, LOCK_EX, "another program"},
      {"held shared", LockKind::file, LOCK_SH, "another program"},
      {"read-only, held", LockKind::read_only_file, LOCK_EX, "another program"},
      {"directory, held", LockKind::directory, LOCK_EX, "another program"},
      {"directory, held shared", LockKind::directory, LOCK_SH, "another program"},
      {"cannot be opened", LockKind::dangling, 0, "No such file or directory"},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string before = numbered("before", ++n) + "=1";
    const std::string name = numbered("c", n) + "=1";
    {
      PersistentCookieStore setup(path());
      setup.store_from_response(site, {before + "; Max-Age=3600; Path=/"});
    }
    make_lock(lock, k.kind);
    PersistentCookieStore store(path(), short_wait);
    auto held = std::make_unique<HeldLock>(lock, k.held);
    if (k.held) {
      ASSERT_TRUE(held->held());
    }
    store.store_from_response(site, {name + "; Max-Age=3600; Path=/"});
    testing::internal::CaptureStderr();
    Background flush([&] { store.flush(); });
    const bool refused = flush.came_back();
    const bool written = file().contains(QByteArray::fromStdString(name));
    held.reset();  // lets a save that waits on without limit go on
    flush.join();
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(refused) << "the save waited for the lock without limit";
    EXPECT_FALSE(written) << "saved without the lock";
    EXPECT_NE(message.find(QFile::encodeName(path()).toStdString()), std::string::npos) << message;
    EXPECT_NE(message.find(QFile::encodeName(lock).toStdString()), std::string::npos) << message;
    EXPECT_NE(message.find(k.reason), std::string::npos) << message;
    EXPECT_NE(store.cookies_for_url(site, true).find(name), std::string::npos);

    make_lock(lock, LockKind::file);
    store.flush();
    const std::string saved = PersistentCookieStore(path()).cookies_for_url(site, true);
    EXPECT_NE(saved.find(name), std::string::npos) << saved;
    EXPECT_NE(saved.find(before), std::string::npos) << saved;

    // Refused again after a save that worked: said again, not taken as told.
    make_lock(lock, k.kind);
    held = std::make_unique<HeldLock>(lock, k.held);
    testing::internal::CaptureStderr();
    store.store_from_response(site, {numbered("again", n) + "=1; Max-Age=3600; Path=/"});
    Background again([&] { store.flush(); });
    EXPECT_TRUE(again.came_back()) << "the save waited for the lock without limit";
    held.reset();
    again.join();
    const std::string said_again = testing::internal::GetCapturedStderr();
    EXPECT_NE(said_again.find(k.reason), std::string::npos) << "a second refusal went unsaid: " << said_again;
    make_lock(lock, LockKind::file);
  }
}

// A file that cannot be replaced (here a directory stands in its place): the
// save is refused once in words, leaves no temporary file, and keeps the
// changes in memory; the end says they are lost.
TEST_F(CookieStoreTest, AFileThatCannotBeWrittenIsSaidOnceAndLeavesNothingBehind) {
  const std::string site = "http://trial.localhost/";
  ASSERT_TRUE(QDir().mkpath(path()));
  const QDir data = QFileInfo(path()).dir();
  std::string running, ending;
  {
    PersistentCookieStore store(path());
    testing::internal::CaptureStderr();
    store.store_from_response(site, {"a=1; Max-Age=3600; Path=/"});
    store.flush();
    store.store_from_response(site, {"b=1; Max-Age=3600; Path=/"});
    store.flush();
    running = testing::internal::GetCapturedStderr();
    EXPECT_EQ(data.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("cookies"), QStringLiteral("cookies.lock")}));
    EXPECT_EQ(sorted(store.cookies_for_url(site, true)), "a=1; b=1");
    testing::internal::CaptureStderr();
  }
  ending = testing::internal::GetCapturedStderr();
  const std::string refused = "it cannot be written (Is a directory)";
  ASSERT_NE(running.find(refused), std::string::npos) << running;
  EXPECT_EQ(running.find(refused, running.find(refused) + 1), std::string::npos) << running;
  EXPECT_NE(running.find("the next save tries again"), std::string::npos) << running;
  EXPECT_NE(ending.find(refused), std::string::npos) << ending;
  EXPECT_NE(ending.find("are lost"), std::string::npos) << ending;
  EXPECT_EQ(data.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({QStringLiteral("cookies"), QStringLiteral("cookies.lock")}));
}

// A store opened while another process saves reads the file at once: every
// save replaces it by rename, so a reading sees one whole save.
TEST_F(CookieStoreTest, OpeningAStoreDoesNotWaitForTheLock) {
  const std::string site = "http://trial.localhost/";
  {
    PersistentCookieStore setup(path());
    setup.store_from_response(site, {"sid=1; Max-Age=3600; Path=/"});
  }
  HeldLock held(path() + QStringLiteral(".lock"), LOCK_EX);
  ASSERT_TRUE(held.held());
  std::string seen;
  Background open([&] { seen = PersistentCookieStore(path(), short_wait).cookies_for_url(site, true); });
  const bool opened = open.came_back();
  held.release();
  open.join();
  EXPECT_TRUE(opened);
  EXPECT_EQ(seen, "sid=1");
}

// Two stores save at once: B's save comes while A's is between reading the
// file and writing it. B must wait for A (and give up after its wait), then
// save on top of A's file; neither loses a cookie, whatever the lock file is.
TEST_F(CookieStoreTest, TwoStoresSavingAtOnceLoseNothing) {
  const std::string site = "http://trial.localhost/";
  const struct {
    const char* what;
    LockKind kind;
  } cases[] = {{"lock file", LockKind::file}, {"lock directory", LockKind::directory}};
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string round = numbered("r", ++n);
    QDir().mkpath(QFileInfo(path()).absolutePath());
    make_lock(path() + QStringLiteral(".lock"), k.kind);
    PersistentCookieStore a(path(), short_wait);
    PersistentCookieStore b(path(), short_wait);
    const auto add = [&](PersistentCookieStore& store, const char* prefix) {
      for (int i = 0; i < 50; ++i) {
        store.store_from_response(site, {round + numbered(prefix, i) + "=1; Max-Age=3600; Path=/"});
      }
    };
    add(a, "a");
    std::atomic<bool> b_came_back{true};
    std::unique_ptr<Background> save_b;  // joined once A's save is over
    testing::internal::CaptureStderr();
    a.set_save_hook([&] {
      if (save_b) return;
      // B's changes come now, so no save of B can be over before A's began.
      add(b, "b");
      save_b = std::make_unique<Background>([&] { b.flush(); });
      b_came_back = save_b->came_back();
    });
    a.flush();
    save_b.reset();
    b.flush();
    (void)testing::internal::GetCapturedStderr();
    EXPECT_TRUE(b_came_back) << "B waited for A's lock without limit";
    const std::string saved = PersistentCookieStore(path()).cookies_for_url(site, true);
    for (int i = 0; i < 50; ++i) {
      EXPECT_NE(saved.find(round + numbered("a", i) + "="), std::string::npos) << i;
      EXPECT_NE(saved.find(round + numbered("b", i) + "="), std::string::npos) << i;
    }
  }
}

// Another process's save in progress writes a temporary file beside the
// cookies; this store's saves leave it alone.
TEST_F(CookieStoreTest, ASaveLeavesAnotherSavesTemporaryFileAlone) {
  const std::string site = "http://trial.localhost/";
  QDir().mkpath(QFileInfo(path()).absolutePath());
  const QString other = path() + QStringLiteral(".tmp");
  {
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("theirs=1; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=trial.localhost; path=/\n");
  }
  PersistentCookieStore store(path());
  store.store_from_response(site, {"mine=1; Max-Age=3600; Path=/"});
  store.flush();
  QFile f(other);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().startsWith("theirs=1"));
  EXPECT_EQ(PersistentCookieStore(path()).cookies_for_url(site, true), "mine=1");
}

// A change this store makes while its own save is under way is newer than
// what the save reads from the file: it stays in the jar and goes into the
// next save, however the other store changed that cookie.
TEST_F(CookieStoreTest, AChangeMadeDuringASaveIsKeptAndSavedNext) {
  const std::string site = "http://trial.localhost/";
  const struct {
    const char* what;
    std::function<void(PersistentCookieStore&)> during_save;
    const char* expected;
  } cases[] = {
      {"set", [&](PersistentCookieStore& s) { s.store_from_response(site, {"k=from_A; Max-Age=3600; Path=/"}); },
       "k=from_A"},
      {"deleted", [&](PersistentCookieStore& s) { s.store_from_response(site, {"k=; Max-Age=0; Path=/"}); }, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    QFile::remove(path());
    {
      PersistentCookieStore setup(path());
      setup.store_from_response(site, {"k=old; Max-Age=3600; Path=/"});
    }
    PersistentCookieStore a(path());
    PersistentCookieStore b(path());
    b.store_from_response(site, {"k=from_B; Max-Age=3600; Path=/"});
    b.flush();
    std::atomic<bool> once{false};
    a.set_save_hook([&] {
      if (!once.exchange(true)) k.during_save(a);
    });
    a.store_from_response(site, {"other=1; Max-Age=3600; Path=/"});
    a.flush();
    const std::string want = std::string(k.expected) + (*k.expected ? "; " : "") + "other=1";
    EXPECT_EQ(sorted(a.cookies_for_url(site, true)), want);
    a.flush();
    EXPECT_EQ(sorted(PersistentCookieStore(path()).cookies_for_url(site, true)), want);
    EXPECT_EQ(sorted(a.cookies_for_url(site, true)), want);
  }
}

}  // namespace
}  // namespace tp::platform::qt
