// The login window against the simulator: the member logs in on the site's
// own page in the embedded browser, and the button takes the session over.
#include "shell/login_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QNetworkCookie>
#include <QTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "gui_support.h"
#include "toolkit/browser_session.h"
#include "toolkit/persistent_cookie_store.h"
#include "shell/login_process.h"
#include "shell/main_window.h"
#include "shell/window_layout.h"
#include "testing/sim_process.h"
#include "testing/test_pki.h"
#include "web/cookies.h"

namespace tp::shell {
namespace {

using testing::q;
using testing::wait_until;

// Runs script in the login window's page and waits for its result.
QVariant run_js(LoginWindow& window, const QString& script) {
  QVariant result;
  bool done = false;
  window.browser()->page()->runJavaScript(script, [&](const QVariant& v) {
    result = v;
    done = true;
  });
  EXPECT_TRUE(wait_until([&] { return done; }, 20000));
  return result;
}

class LoginWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Seeded so a test can tell whether the button replaced the session: this value is gone after
    // a takeover and still there when the window was merely closed.
    web::session_cookies().set("stale=1");
    settings = site::Settings::for_domain(sim.domain() + ":" + std::to_string(sim.port()));
  }
  void TearDown() override {
    // Either pointer is null when its window has already deleted itself, and deleting null does
    // nothing.
    delete main.data();
    delete login.data();
    // deleteLater() only posts an event, and no event loop is running here to deliver it, so
    // pending deletions are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    web::session_cookies().set("");
  }

  // The button as the program wires it, in one process.
  void open(platform::qt::PersistentCookieStore& store, platform::qt::BrowserSession& session) {
    login = new LoginWindow(session, settings, [this, &store] {
      take_over_site_cookies(&store, settings);
      MainWindowHooks hooks;
      hooks.open = [](const std::string&) {};
      main = new MainWindow(std::move(hooks));
      main->show();
      login->close();
    });
    login->show();
  }
  void press_button() {
    qobject_cast<QAbstractButton*>(login->control(names::login_window_button))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  QVariant js(const QString& script) { return run_js(*login, script); }

  trialsim::testing::SimProcess sim;
  site::Settings settings;
  QTemporaryDir dir;
  // QPointer turns null when its window is destroyed, which is how the tests see that a window is
  // gone.
  QPointer<LoginWindow> login;
  QPointer<MainWindow> main;
};

TEST_F(LoginWindowTest, OpensOnTheLoginPageAsLaidOut) {
  platform::qt::PersistentCookieStore store(dir.filePath(QStringLiteral("cookies")));
  platform::qt::BrowserSession session(store);
  open(store, session);
  EXPECT_EQ(login->windowTitle(), q("登陆窗口"));
  EXPECT_EQ(login->size(), QSize(679, 394));
  EXPECT_EQ(login->browser()->geometry(), QRect(8, 8, 664, 336));
  auto* button = qobject_cast<QAbstractButton*>(login->control(names::login_window_button));
  // The browser ends at y = 8 + 336 = 344, so the button at 352 leaves a gap of 8 pixels below it.
  EXPECT_EQ(button->geometry(), QRect(88, 352, 480, 32));
  EXPECT_EQ(button->text(), q("登陆成功后点击此按钮载入主界面"));
  EXPECT_EQ(login->browser()->url().toString().toStdString(), "http://" + settings.login_host + "/");
  ASSERT_TRUE(wait_until([&] { return js("document.getElementById('loginForm') !== null").toBool(); }, 30000));
  // Deleted here and not left to TearDown(), because `session` and `store` are locals that are
  // destroyed before TearDown() runs.
  delete login.data();
}

TEST_F(LoginWindowTest, ALoginInTheBrowserCarriesItsHttpOnlySessionIntoTheProgram) {
  platform::qt::PersistentCookieStore store(dir.filePath(QStringLiteral("cookies")));
  platform::qt::BrowserSession session(store);
  open(store, session);
  ASSERT_TRUE(wait_until([&] { return js("document.getElementById('loginForm') !== null").toBool(); }, 30000));
  js("document.getElementById('username').value = 'demo';"
     "document.getElementById('password').value = 'demo';"
     "document.getElementById('loginForm').submit(); true");
  ASSERT_TRUE(wait_until(
      [&] {
        const std::string all = store.cookies_for_url(settings.cookie_site_url, true);
        return all.find("trial_sid=") != std::string::npos && all.find("trial_user=") != std::string::npos;
      },
      30000));
  // The session cookie is HttpOnly: only the reading that includes such
  // cookies sees it.
  EXPECT_EQ(store.cookies_for_url(settings.cookie_site_url, false).find("trial_sid="), std::string::npos);

  press_button();
  const std::string cookies = web::session_cookies().copy_for(true);
  EXPECT_NE(cookies.find("trial_sid="), std::string::npos) << "no session taken over";
  EXPECT_NE(cookies.find("trial_user=demo"), std::string::npos);
  EXPECT_EQ(cookies.find("stale=1"), std::string::npos);
  ASSERT_FALSE(main.isNull());
  EXPECT_TRUE(main->isVisible());
  EXPECT_TRUE(login.isNull());

  // The next start finds the member still logged in, once this run's end
  // has saved what the store holds (it writes behind).
  store.flush();
  platform::qt::PersistentCookieStore next(dir.filePath(QStringLiteral("cookies")));
  EXPECT_EQ(web::read_site_cookies(&next, settings.cookie_site_url), cookies);
}

TEST_F(LoginWindowTest, WithoutALoginTheMainWindowOpensWithNoCookies) {
  platform::qt::PersistentCookieStore store(dir.filePath(QStringLiteral("cookies")));
  platform::qt::BrowserSession session(store);
  open(store, session);
  press_button();
  EXPECT_EQ(web::session_cookies().copy_for(true), "");
  ASSERT_FALSE(main.isNull());
  EXPECT_TRUE(login.isNull());
}

TEST_F(LoginWindowTest, ClosingTheLoginWindowEndsTheProgramWithoutOpeningAnything) {
  platform::qt::PersistentCookieStore store(dir.filePath(QStringLiteral("cookies")));
  platform::qt::BrowserSession session(store);
  open(store, session);
  // The program's own loop: it must end by itself once the window is closed.
  QTimer::singleShot(0, login.data(), [&] { login->close(); });
  QTimer give_up;
  give_up.setSingleShot(true);
  QObject::connect(&give_up, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  give_up.start(20000);
  EXPECT_EQ(QApplication::exec(), 0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(login.isNull());
  EXPECT_TRUE(main.isNull());
  EXPECT_EQ(web::session_cookies().copy_for(true), "stale=1");
}

// The login window on a site served over https. Each test runs in a process
// of its own, so the browser reads the trust of this HOME: a private NSS
// database holding the test authority, or none at all.
class HttpsLoginWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pki = trialsim::testing::make_test_pki(dir.path().toStdString());
    home = dir.filePath(QStringLiteral("home")).toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home + "/.pki/nssdb")));
    setenv("HOME", home.c_str(), 1);
    web::session_cookies().set("");
  }
  void TearDown() override {
    delete login.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    web::session_cookies().set("");
  }
  void trust_test_authority_in_nss() {
    const std::string db = "sql:" + home + "/.pki/nssdb";
    ASSERT_EQ(std::system(("certutil -N --empty-password -d " + db).c_str()), 0);
    ASSERT_EQ(std::system(("certutil -A -n trial-test -t C,, -i " + pki.ca + " -d " + db).c_str()), 0);
  }
  void start_site(const trialsim::testing::CertFiles& cert) {
    sim.emplace(std::vector<std::string>{"--tls", cert.cert, cert.key});
    settings = site::Settings::for_domain("https://" + sim->domain() + ":" + std::to_string(sim->port()));
  }
  void open(platform::qt::PersistentCookieStore& store, platform::qt::BrowserSession& session) {
    login = new LoginWindow(session, settings, [this, &store] { take_over_site_cookies(&store, settings); });
    login->show();
  }
  QVariant js(const QString& script) { return run_js(*login, script); }
  bool form_shown() { return js("document.getElementById('loginForm') !== null").toBool(); }
  // Logs in on the page; true once the store holds the session.
  bool log_in_on_page(platform::qt::PersistentCookieStore& store) {
    if (!wait_until([&] { return form_shown(); }, 30000)) return false;
    js("document.getElementById('username').value = 'demo';"
       "document.getElementById('password').value = 'demo';"
       "document.getElementById('loginForm').submit(); true");
    return wait_until([&] { return store.cookies_for_url(settings.cookie_site_url, true).find("trial_sid=") !=
                                   std::string::npos; },
                      30000);
  }
  static std::optional<QNetworkCookie> named(const QList<QNetworkCookie>& cookies, const char* name) {
    for (const QNetworkCookie& c : cookies) {
      if (c.name() == name) return c;
    }
    return std::nullopt;
  }

  QTemporaryDir dir;
  trialsim::testing::TestPki pki;
  std::string home;
  std::optional<trialsim::testing::SimProcess> sim;
  site::Settings settings;
  QPointer<LoginWindow> login;
};

TEST_F(HttpsLoginWindowTest, TheSessionIsTakenOverWithItsSecureAndHttpOnlyCookies) {
  trust_test_authority_in_nss();
  start_site(pki.good);
  platform::qt::PersistentCookieStore store(dir.filePath(QStringLiteral("cookies")));
  platform::qt::BrowserSession session(store);
  open(store, session);
  EXPECT_EQ(login->browser()->url().toString().toStdString(), "https://" + settings.login_host + "/");
  ASSERT_TRUE(log_in_on_page(store));
  const auto sid = named(store.all(), "trial_sid");
  ASSERT_TRUE(sid);
  EXPECT_TRUE(sid->isSecure());
  EXPECT_TRUE(sid->isHttpOnly());
  // Not for the site's http address: a Secure cookie is for https only.
  EXPECT_EQ(store.cookies_for_url("http://" + sim->domain() + ":" + std::to_string(sim->port()), true).find("trial_sid="),
            std::string::npos);

  qobject_cast<QAbstractButton*>(login->control(names::login_window_button))->click();
  EXPECT_NE(web::session_cookies().copy_for(true).find("trial_sid="), std::string::npos);
  EXPECT_EQ(web::session_cookies().copy_for(false).find("trial_sid="), std::string::npos);

  // The flag outlives a save and a reopen.
  store.flush();
  platform::qt::PersistentCookieStore next(dir.filePath(QStringLiteral("cookies")));
  const auto kept = named(next.all(), "trial_sid");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->isSecure());
  EXPECT_TRUE(kept->isHttpOnly());
  for (const auto& r : sim->requests()) EXPECT_TRUE(r.tls) << r.request_line();
  delete login.data();  // before its browser session
}

// The member's own authority in ca_file, unknown to the browser's trust:
// the login page opens all the same.
TEST_F(HttpsLoginWindowTest, TheMembersOwnAuthorityIsTrustedToo) {
  start_site(pki.good);
  platform::qt::PersistentCookieStore store(dir.filePath(QStringLiteral("cookies")));
  platform::qt::BrowserSession session(store, QString::fromStdString(pki.ca));
  open(store, session);
  EXPECT_TRUE(log_in_on_page(store));
  delete login.data();  // before its browser session
}

// What neither the browser's trust nor ca_file vouches for is refused, the
// member told which host and why, and nothing is asked of the site.
TEST_F(HttpsLoginWindowTest, ACertificateNotToTrustIsRefusedAndSaid) {
  trust_test_authority_in_nss();
  const struct {
    const char* what;
    const trialsim::testing::CertFiles& cert;
    const char* says;
  } cases[] = {
      {"expired", pki.expired, "has expired or is not yet valid"},
      {"another host's", pki.other_name, "is another host's"},
      {"an unknown authority's", pki.unknown_authority, "is from an unknown authority"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    start_site(k.cert);
    platform::qt::PersistentCookieStore store(dir.filePath(QStringLiteral("cookies")));
    platform::qt::BrowserSession session(store, QString::fromStdString(pki.ca));
    open(store, session);
    const std::string expected = "the certificate of " + settings.login_host;
    std::string shown;
    EXPECT_TRUE(wait_until([&] {
      shown = js("document.body ? document.body.innerText : ''").toString().toStdString();
      return shown.find(expected) != std::string::npos;
    }, 30000)) << shown;
    EXPECT_NE(shown.find(k.says), std::string::npos) << shown;
    EXPECT_TRUE(sim->requests().empty());
    delete login.data();
  }
}

}  // namespace
}  // namespace tp::shell
