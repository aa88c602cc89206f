#include "platform/qt/persistent_cookie_store.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "shell/login_window.h"

namespace tp::platform::qt {
namespace {

class CookieStoreTest : public ::testing::Test {
 protected:
  QString path() const { return dir.filePath(QStringLiteral("data/cookies")); }
  QTemporaryDir dir;
};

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
  EXPECT_EQ(shell::read_site_cookies(&store, "http://trial.localhost:18731"), "sid=abc");
  store.remove(sid);
  EXPECT_EQ(store.cookies_for_url("http://trial.localhost:18731", true), "");
}

TEST_F(CookieStoreTest, ReadSiteCookiesTakesTheWholeTextHoweverLong) {
  PersistentCookieStore store(path());
  std::vector<std::string> set;
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    const std::string pair = "c" + std::to_string(i) + "=" + std::string(100, char('a' + i % 26));
    set.push_back(pair + "; Path=/; Domain=trial.localhost" + (i % 2 ? "; HttpOnly" : ""));
  }
  store.store_from_response("http://trial.localhost/", set);
  const std::string text = shell::read_site_cookies(&store, "http://trial.localhost");
  EXPECT_GT(text.size(), 3000u);
  // The reading with HttpOnly cookies leads; it holds every one of them.
  EXPECT_EQ(text, store.cookies_for_url("http://trial.localhost", true));
  for (int i = 0; i < 40; ++i) EXPECT_NE(text.find("c" + std::to_string(i) + "="), std::string::npos) << i;
}

}  // namespace
}  // namespace tp::platform::qt
