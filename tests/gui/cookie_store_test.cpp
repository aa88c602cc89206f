#include "platform/qt/persistent_cookie_store.h"
#include "platform/qt/set_cookie.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>
#include <chrono>
#include <functional>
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

// The store's lock is not held while the file is written: with the write
// stuck (its temporary file is a pipe nobody reads yet), answers and
// readings still go through.
TEST_F(CookieStoreTest, AStuckWriteHoldsUpNoAnswer) {
  const std::string url = "http://www.trial.localhost/";
  auto store = std::make_unique<PersistentCookieStore>(path());
  store->store_from_response(url, {"first=1; Path=/; Max-Age=600"});
  store->flush();
  const QByteArray temp = QFile::encodeName(path()) + ".tmp";
  ASSERT_EQ(::mkfifo(temp.constData(), 0600), 0);

  store->store_from_response(url, {"second=2; Path=/; Max-Age=600"});
  std::thread flusher([&] { store->flush(); });  // blocks opening the pipe
  // Lets the flush reach the pipe; the check below holds either way.
  std::this_thread::sleep_for(PersistentCookieStore::save_delay);
  std::atomic<bool> answered{false};
  std::thread answers([&] {
    for (int i = 0; i < 50; ++i) {
      store->store_from_response(url, {numbered("n", i) + "=1; Path=/; Max-Age=600"});
      (void)store->cookies_for_url(url, true);
    }
    answered = true;
  });
  const bool went_through = eventually([&] { return answered.load(); });
  // Drains the pipe so the stuck write can end.
  std::thread reader([&] {
    const int fd = ::open(temp.constData(), O_RDONLY);
    char buffer[4096];
    while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
    }
    if (fd >= 0) ::close(fd);
  });
  answers.join();
  flusher.join();
  reader.join();
  EXPECT_TRUE(went_through);
  store.reset();
  const std::string saved = PersistentCookieStore(path()).cookies_for_url(url, true);
  EXPECT_NE(saved.find("second=2"), std::string::npos);
  EXPECT_NE(saved.find("n49=1"), std::string::npos);
}

// The quick parse against Qt's own, which it must match field for field,
// for the usual lines and for those that only look usual.
// Max-Age expiries are relative to the moment of parsing, so those two may be
// a few seconds apart; everything else is equal.
// Two stores on one file, as the program and trialpilot-run keep them: each
// saves its own changes on top of the other's, never over them.
TEST_F(CookieStoreTest, TwoStoresOnOneFileKeepEachOthersChanges) {
  const std::string site = "http://trial.localhost/";
  const auto set = [&](PersistentCookieStore& store, const char* cookie) {
    store.store_from_response(site, {std::string(cookie) + "; Max-Age=3600; Path=/"});
  };
  PersistentCookieStore a(path());
  PersistentCookieStore b(path());
  set(a, "sid=a1");
  a.flush();
  set(b, "pref=b1");
  b.flush();
  PersistentCookieStore fresh(path());
  EXPECT_EQ(fresh.cookies_for_url(site, true), "pref=b1; sid=a1");
  // B took A's cookie in when it saved; A takes B's in at its next save.
  EXPECT_EQ(b.cookies_for_url(site, true), "pref=b1; sid=a1");

  // A logs the member out; B's next change keeps A's deletion.
  a.store_from_response(site, {"sid=deleted; Max-Age=0; Path=/"});
  a.flush();
  set(b, "pref=b2");
  b.flush();
  PersistentCookieStore after(path());
  EXPECT_EQ(after.cookies_for_url(site, true), "pref=b2");
  set(a, "other=a2");
  a.flush();
  EXPECT_EQ(a.cookies_for_url(site, true), "other=a2; pref=b2");
}

TEST(ParseSetCookie, GivesWhatQtsParseGives) {
  using namespace std::string_literals;
  const std::vector<std::string> lines = {
      "a=1",
      "a=1; Path=/; Domain=trial.localhost; HttpOnly; Secure",
      "sid=x; Expires=Thu, 01 Jan 2037 00:00:00 GMT; Path=/",
      "sid=x; expires=thu, 01 jan 2037 00:00:00 gmt",
      "sid=x;EXPIRES = Thu, 01 Jan 2037 00:00:00 GMT ;path=/a",
      "sid=x; Expires=Thu, 01 Jan 2037 00:00:00 GMT; Max-Age=100; Domain=trial.localhost; Path=/; HttpOnly",
      "sid=x; Max-Age=100; Expires=Thu, 01 Jan 2037 00:00:00 GMT",
      "sid=x; Expires=Thu, 01 Jan 2037 00:00:00 GMT; Max-Age=0",
      "sid=x; Expires=Thu, 01 Jan 2037 00:00:00 GMT; Max-Age=-1",
      "sid=x; Expires=Thu, 01 Jan 2037 00:00:00 GMT; Max-Age=x",
      "sid=x; Expires=Thu, 01 Jan 2037 00:00:00 GMT; Max-Age=",
      "sid=x; Max-Age=100; Expires=nonsense",
      "sid=x; Expires=Thu, 01 Jan 2037 00:00:00 GMT; Expires=Fri, 02 Jan 2037 00:00:00 GMT",
      "sid=x; Expires=Fri, 01 Jan 2037 00:00:00 GMT",  // weekday does not fit
      "sid=x; Expires=Thu, 30 Feb 2037 00:00:00 GMT",
      "sid=x; Expires=Wed, 29 Feb 2040 23:59:59 GMT",
      "sid=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
      "sid=x; Expires=Wed, 31 Dec 1969 23:59:59 GMT",
      "sid=x; Expires=Thu, 01 Jan 2037 24:00:00 GMT",
      "sid=x; Expires=Thu, 01 Jan 2037 00:00:00 UTC",
      "sid=x; Expires=Thursday, 01-Jan-37 00:00:00 GMT",
      "sid=x; Expires=Thu, 1 Jan 2037 00:00:00 GMT",
      "sid=x; Expires=Thu, 01 Jan 2037 00:00:00 GMT; Expires",
      "sid=\"a;b\"; Expires=Thu, 01 Jan 2037 00:00:00 GMT",
      "sid=x, b=2; Expires=Thu, 01 Jan 2037 00:00:00 GMT",
      "=x; Expires=Thu, 01 Jan 2037 00:00:00 GMT",
      "; Expires=Thu, 01 Jan 2037 00:00:00 GMT",
      "sid; Expires=Thu, 01 Jan 2037 00:00:00 GMT",
      "sid=x; Expires=Thu, 01 Jan 2037 00:00:00 GMT\nb=2",
      "sid=x\0y; Expires=Thu, 01 Jan 2037 00:00:00 GMT"s,
      "",
      "a=1;",
      "a=1;; Path=/",
      "a = 1 ; Path = /x ; Domain = .trial.localhost",
      "a=1; Domain=Trial.Localhost",
      "a=1; Domain=xn--fiqs8s.localhost",
      "a=1; Domain=127.0.0.1",
      "a=1; Domain=..trial.localhost",
      "a=1; Domain=-a.localhost",
      "a=1; Domain=",
      "a=1; Path=x",
      "a=1; Path=",
      "a=1; Secure=no; HttpOnly=1",
      "a=1; SameSite=Lax",
      "a=1; Comment=hi; Version=1",
      "a=1; Priority=High",
      "a=b=c; Path=/",
      "a=1 2; Path=/",
      "a\tb=1",
      "a b=1",
      "a=\xe4\xb8\xad; Path=/",
      "a=1; Path=/\xe4\xb8\xad",
      "a=1; Max-Age=999999999",
      "a=1; Max-Age=0000000001",
      "a=1; Path=/a,b",
      "a=1,2; Path=/",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const QList<QNetworkCookie> quick = parse_set_cookie(line);
    const QList<QNetworkCookie> qt =
        QNetworkCookie::parseCookies(QByteArray(line.data(), static_cast<qsizetype>(line.size())));
    ASSERT_EQ(quick.size(), qt.size());
    for (qsizetype i = 0; i < qt.size(); ++i) {
      EXPECT_EQ(quick[i].toRawForm(QNetworkCookie::NameAndValueOnly),
                qt[i].toRawForm(QNetworkCookie::NameAndValueOnly));
      EXPECT_EQ(quick[i].domain(), qt[i].domain());
      EXPECT_EQ(quick[i].path(), qt[i].path());
      EXPECT_EQ(quick[i].isSecure(), qt[i].isSecure());
      EXPECT_EQ(quick[i].isHttpOnly(), qt[i].isHttpOnly());
      EXPECT_EQ(quick[i].sameSitePolicy(), qt[i].sameSitePolicy());
      EXPECT_EQ(quick[i].isSessionCookie(), qt[i].isSessionCookie());
      if (!qt[i].isSessionCookie()) {
        EXPECT_LE(std::abs(quick[i].expirationDate().secsTo(qt[i].expirationDate())), 5);
        if (line.find("Max-Age") == std::string::npos) {
          EXPECT_EQ(quick[i].expirationDate(), qt[i].expirationDate());
        }
      }
    }
  }
}

}  // namespace
}  // namespace tp::platform::qt
