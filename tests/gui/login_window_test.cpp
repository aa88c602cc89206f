// The login window against the simulator: the member logs in on the site's
// own page in the embedded browser, and the button takes the session over.
#include "shell/login_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include "gui_support.h"
#include "platform/qt/browser_session.h"
#include "platform/qt/persistent_cookie_store.h"
#include "shell/login_process.h"
#include "shell/main_window.h"
#include "shell/window_layout.h"
#include "testing/sim_process.h"
#include "web/cookies.h"

namespace tp::shell {
namespace {

using testing::q;
using testing::wait_until;

// Runs the login window and the main window in one process against a simulator of the test's own.
// The cookie store and the browser session are locals of each test, handed to open(), so they must
// outlive the login window that uses them.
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
    // The order matters: the cookies are taken over before the main window exists, and the main
    // window is shown before the login window closes. By default Qt quits when the last visible
    // window closes, so closing first could end the program. The handler refers to `store`, which
    // has to live as long as the window.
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
    // click() runs the handler before it returns, so the cookies are already taken over on the
    // next line, which then carries out the login window's deletion and turns `login` null.
    qobject_cast<QAbstractButton*>(login->control(names::login_window_button))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Runs script in the page and waits for its result.
  QVariant js(const QString& script) {
    QVariant result;
    bool done = false;
    // The result comes back asynchronously through the event loop, so it has to be waited for. A
    // timeout is recorded with EXPECT, as ASSERT cannot be used in a function that returns a
    // value, and the invalid QVariant then returned reads as false in toBool().
    login->browser()->page()->runJavaScript(script, [&](const QVariant& v) {
      result = v;
      done = true;
    });
    EXPECT_TRUE(wait_until([&] { return done; }, 20000));
    return result;
  }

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
  // The closing `true` gives the script a plain value to return. Submitting only starts the
  // navigation, so success is judged below by the cookies that arrive.
  js("document.getElementById('username').value = 'demo';"
     "document.getElementById('password').value = 'demo';"
     "document.getElementById('loginForm').submit(); true");
  // Both cookies are awaited, since the store may learn of one before the other.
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
  const std::string cookies = web::session_cookies().copy();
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
  // Taking over from an empty store still overwrites the seeded cookie instead of leaving it in
  // place.
  EXPECT_EQ(web::session_cookies().copy(), "");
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
  // Exit code 1 tells a loop that had to be stopped from one that ended by itself with 0.
  QObject::connect(&give_up, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  give_up.start(20000);
  EXPECT_EQ(QApplication::exec(), 0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(login.isNull());
  EXPECT_TRUE(main.isNull());
  EXPECT_EQ(web::session_cookies().copy(), "stale=1");
}

}  // namespace
}  // namespace tp::shell
