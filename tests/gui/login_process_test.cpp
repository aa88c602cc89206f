// The program's side of the login window's process: cookies both ways, the
// button, and a login window that goes without it. A small shell script
// stands in for the login window's process.
#include "shell/login_process.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "gui_support.h"
#include "toolkit/cookie_handover.h"
#include "toolkit/persistent_cookie_store.h"
#include "web/cookies.h"

namespace tp {
namespace {

namespace handover = platform::qt::handover;
using testing::wait_until;

QNetworkCookie cookie(const char* name, const QByteArray& value, const char* domain, bool http_only = false,
                      bool secure = false, qint64 expires_ms = 0) {
  QNetworkCookie c(name, value);
  c.setDomain(QString::fromUtf8(domain));
  c.setPath(QStringLiteral("/"));
  c.setHttpOnly(http_only);
  c.setSecure(secure);
  if (expires_ms != 0) c.setExpirationDate(QDateTime::fromMSecsSinceEpoch(expires_ms, Qt::UTC));
  return c;
}

void expect_same(const QNetworkCookie& got, const QNetworkCookie& want) {
  EXPECT_EQ(got.name(), want.name());
  EXPECT_EQ(got.value(), want.value());
  EXPECT_EQ(got.domain(), want.domain());
  EXPECT_EQ(got.path(), want.path());
  EXPECT_EQ(got.isSessionCookie(), want.isSessionCookie());
  if (!want.isSessionCookie()) {
    EXPECT_EQ(got.expirationDate(), want.expirationDate());
  }
  EXPECT_EQ(got.isHttpOnly(), want.isHttpOnly());
  EXPECT_EQ(got.isSecure(), want.isSecure());
  EXPECT_EQ(got.sameSitePolicy(), want.sameSitePolicy());
}

TEST(CookieHandover, EveryFieldSurvivesTheLine) {
  QNetworkCookie lax = cookie("pref", "a", "www.trial.localhost");
  lax.setSameSitePolicy(QNetworkCookie::SameSite::Lax);
  QNetworkCookie strict = cookie("s", "b", ".trial.localhost", false, true, 1893456000123);
  strict.setSameSitePolicy(QNetworkCookie::SameSite::Strict);
  QNetworkCookie none = cookie("n", "", "trial.localhost", true, true);
  none.setSameSitePolicy(QNetworkCookie::SameSite::None);
  QNetworkCookie deep = cookie("p", "1", "trial.localhost");
  deep.setPath(QStringLiteral("/a b/"));
  const QNetworkCookie cases[] = {
      cookie("trial_sid", "0123456789abcdef", ".trial.localhost", true),
      cookie("trial_user", "%E6%9D%8E", ".trial.localhost", false, false, 1893456000000),
      // What would break a line or a Set-Cookie form.
      cookie("odd", QByteArray("a b; c=d\r\nSet-Cookie: x=1\n\"\xE6\x9D", 23), "login.trial.localhost"),
      lax, strict, none, deep,
  };
  for (const QNetworkCookie& c : cases) {
    for (const bool added : {true, false}) {
      SCOPED_TRACE(c.toRawForm().toStdString());
      const QByteArray line = handover::cookie_line(added, c);
      ASSERT_TRUE(line.endsWith('\n'));
      ASSERT_EQ(line.count('\n'), 1);
      const auto back = handover::read_cookie_line(QByteArrayView(line).chopped(1));
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(back->added, added);
      expect_same(back->cookie, c);
    }
  }
}

TEST(CookieHandover, MalformedLinesAreRefused) {
  const QByteArray good = handover::cookie_line(true, cookie("a", "1", "trial.localhost")).chopped(1);
  ASSERT_TRUE(handover::read_cookie_line(good).has_value());
  const QByteArray cases[] = {
      "",
      "button",
      "* " + good.mid(2),                   // an operation that is neither
      good + " extra",                      // a field too many
      good.left(good.lastIndexOf(' ')),     // a field too few
      "+ !!!! MQ== dHJpYWwubG9jYWxob3N0 Lw== - d",  // a name that is not base64
      "+  MQ== dHJpYWwubG9jYWxob3N0 Lw== - d",      // no name
      "+ YQ== MQ== dHJpYWwubG9jYWxob3N0 Lw== soon d",  // an expiry that is no number
      "+ YQ== MQ== dHJpYWwubG9jYWxob3N0 Lw== - sx",    // an unknown same-site letter
      "+ YQ== MQ== dHJpYWwubG9jYWxob3N0 Lw== - ",      // no flags
  };
  for (const QByteArray& line : cases) {
    EXPECT_FALSE(handover::read_cookie_line(line).has_value()) << line.toStdString();
  }
}

TEST(CookieHandover, LinesArriveInAnyPiecesAndOverlongOnesAreDropped) {
  handover::LineReader reader(8);
  std::vector<std::string> lines;
  const auto take = [&](QByteArrayView line) { lines.emplace_back(line.data(), line.size()); };
  for (const char* piece : {"butt", "on\n\nclo", "se\n", "0123456789", "abc\nok\n", "01234567\n"}) {
    reader.feed(QByteArrayView(piece), take);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"button", "", "close", "ok", "01234567"}));
}

// The login window's process takes the settings it is given, and nothing
// else: an argument that is not one of them ends it before it shows a page.
TEST(LoginArguments, TheSettingsAndNothingElse) {
  site::Settings settings = site::Settings::for_domain("trial.localhost:28731");
  settings.home_page_url = "http://www.trial.localhost:28731/start?from=a=b";  // "=" in a value
  settings.session_cookie = "member_sid";
  EXPECT_EQ(shell::settings_from_arguments(shell::settings_arguments(settings)), settings);
  EXPECT_EQ(shell::settings_from_arguments({}), site::built_in_settings());
  const char* refused[] = {
      "++list_host=list.a.test",    // not an option
      "--list_host",                // no value
      "--list_hots=list.a.test",    // no such setting
      "--list_host=list a.test",    // a value the settings refuse
  };
  for (const char* argument : refused) {
    SCOPED_TRACE(argument);
    EXPECT_EQ(shell::settings_from_arguments({QStringLiteral("--detail_host=detail.a.test"), QString::fromUtf8(argument)}),
              std::nullopt);
  }
}

class LoginProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    web::session_cookies().set("stale=1");
    // Not the built-in port, so the login window's settings cannot be them by chance.
    settings = site::Settings::for_domain("trial.localhost:28731");
  }
  void TearDown() override { web::session_cookies().set(""); }

  // The login window's process started as the program starts it: before
  // anything that takes it on, its settings after `arguments`.
  shell::LoginChild launch(const QString& program, const QStringList& arguments) {
    return shell::start_login_child(program, arguments + shell::settings_arguments(settings));
  }
  // A login window's process that records what the program sends, answers
  // with `lines`, and records whether it was told to close and the
  // arguments it was started with.
  shell::LoginChild recording_child(const QByteArray& lines) {
    const QString script = QStringLiteral(
        "d=$1; lines=$2; shift 2; printf '%s\\n' \"$@\" > \"$d/arguments\"\n"
        "while IFS= read -r line; do [ -z \"$line\" ] && break; printf '%s\\n' \"$line\" >> \"$d/initial\"; done\n"
        "printf '%s' \"$lines\"\n"
        "IFS= read -r message && printf '%s' \"$message\" > \"$d/told\"\n");
    return launch(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), script, QStringLiteral("sh"), dir.path(), QString::fromLatin1(lines)});
  }
  QByteArray file(const char* name) {
    QFile f(dir.filePath(QString::fromLatin1(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir dir;
  site::Settings settings;
  int main_windows = 0;
  int ended = 0;
  bool told_before_main_window = false;
};

TEST_F(LoginProcessTest, TheBrowsersCookiesReachTheStoreAndTheButtonTakesTheSessionOver) {
  platform::qt::PersistentCookieStore store(dir.filePath(QStringLiteral("cookies")));
  const qint64 next_week = QDateTime::currentDateTimeUtc().addDays(7).toMSecsSinceEpoch();
  store.insert(cookie("old", "1", ".trial.localhost", false, false, next_week));
  store.insert(cookie("keep", "2", ".trial.localhost", false, false, next_week));

  // Started before the object that takes it on, as the program starts it
  // before its own toolkit: it waits for the store's cookies meanwhile.
  shell::LoginChild child =
      recording_child(handover::cookie_line(true, cookie("trial_sid", "s1", ".trial.localhost", true)) +
                      "not a message\n" +
                      handover::cookie_line(true, cookie("trial_user", "demo", ".trial.localhost")) +
                      handover::cookie_line(false, cookie("old", "1", ".trial.localhost", false, false, next_week)) +
                      "button\nbutton\n");
  ASSERT_TRUE(child.started()) << child.failure;
  shell::LoginProcess process(store, settings,
                              {[&] {
                                 ++main_windows;
                                 told_before_main_window = !file("told").isEmpty();
                               },
                               [&](const std::string&) { ++ended; }});
  process.adopt(std::move(child));
  ASSERT_TRUE(wait_until([&] { return !file("told").isEmpty(); }, 20000));

  // The login window started with what the store held.
  QList<QByteArray> initial = file("initial").split('\n');
  initial.removeAll(QByteArray());
  ASSERT_EQ(initial.size(), 2);
  for (const QByteArray& line : initial) {
    const auto change = handover::read_cookie_line(line);
    ASSERT_TRUE(change.has_value());
    EXPECT_TRUE(change->added);
  }
  // The login window's process was given the program's settings.
  QStringList arguments = QString::fromUtf8(file("arguments")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  EXPECT_EQ(shell::settings_from_arguments(arguments), settings);
  // The main window opened once, before the login window was told to go.
  EXPECT_EQ(main_windows, 1);
  EXPECT_FALSE(told_before_main_window);
  EXPECT_EQ(file("told"), "close");
  // HttpOnly included, the removed cookie gone.
  EXPECT_EQ(web::session_cookies().copy_for(true), "keep=2; trial_sid=s1; trial_user=demo");
  EXPECT_EQ(store.cookies_for_url("http://list.trial.localhost:18731/", false), "keep=2; trial_user=demo");
  testing::pump(200);  // the login window's process ends
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(process.logged_in());
}

// Closed by the member, the program ends as asked; a login window that never
// started or ended badly is a failure the program must report, with why.
TEST_F(LoginProcessTest, ALoginWindowThatGoesWithoutTheButtonEndsTheProgram) {
  platform::qt::PersistentCookieStore store(dir.filePath(QStringLiteral("cookies")));
  const QString not_executable = dir.filePath(QStringLiteral("not-executable"));
  {
    QFile file(not_executable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
  }
  // More than one argument may hold (128 KiB on Linux): execve fails.
  const QString too_long(200000, QLatin1Char('a'));
  struct Case {
    const char* what;
    QString program;
    QStringList arguments;
    const char* failure;  // a part of the reason; nullptr when it is no failure
  };
  const Case cases[] = {
      {"closed", QStringLiteral("/bin/sh"),
       {QStringLiteral("-c"), QStringLiteral("while IFS= read -r l; do [ -z \"$l\" ] && break; done")}, nullptr},
      {"crashed", QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("kill -SEGV $$")}, "crashed"},
      {"ended with an error", QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")},
       "status 3"},
      {"missing", dir.filePath(QStringLiteral("no-such-program")), {}, "No such file"},
      {"not executable", not_executable, {}, "Permission denied"},
      {"an argument too long to start it with", QStringLiteral("/bin/sh"),
       {QStringLiteral("-c"), QStringLiteral(":"), too_long}, "Argument list too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ended = 0;
    main_windows = 0;
    std::string failure = "(not called)";
    {
      shell::LoginProcess process(store, settings, {[&] { ++main_windows; }, [&](const std::string& why) {
                                                      ++ended;
                                                      failure = why;
                                                    }});
      process.adopt(launch(c.program, c.arguments));
      ASSERT_TRUE(wait_until([&] { return ended > 0; }, 20000));
      testing::pump(100);
      EXPECT_FALSE(process.logged_in());
    }
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(main_windows, 0);
    EXPECT_EQ(web::session_cookies().copy_for(true), "stale=1");
    if (c.failure == nullptr) {
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
      EXPECT_NE(failure.find("login window"), std::string::npos) << failure;
    }
  }
}

// The login window's failure in one line: a cause its output names, with
// what to do, or how it ended and where to see what it printed.
TEST(LoginFailure, ACauseTheOutputNamesIsToldInOneLine) {
  const std::string ended = "the login window's program (trialpilot-login) ended with status 1";
  const std::string engine =
      "qt.webenginecontext:\n\nGL Type: disabled\n  *  disable-gpu\n"
      "[6756:6756:0104/121218.471894:ERROR:zygote_host_impl_linux.cc(90)] Running as root without --no-sandbox is "
      "not supported. See https://crbug.com/638180.\n";
  const std::string as_root_told =
      "the login window's browser does not run as root: start trialpilot as the member's own user (on a test "
      "machine only, QTWEBENGINE_DISABLE_SANDBOX=1 lets it run as root)";
  const std::string verbose_told = ended + "; trialpilot --verbose shows what it printed";
  const struct {
    const char* what;
    std::string output;
    bool shown;
    bool as_root;
    std::string told;
  } cases[] = {
      {"the engine refuses root", engine, false, true, as_root_told},
      {"the same with its lines shown", engine, true, true, as_root_told},
      // Not root: the words came from somewhere else, a page's script say.
      {"the words without root", engine, false, false, verbose_told},
      {"no display", "qt.qpa.xcb: could not connect to display :99\n", false, false,
       "the login window could not open on the display: check DISPLAY, or run the program under xvfb-run -a"},
      {"lines that name no cause", "something else went wrong\n", false, false, verbose_told},
      {"lines that name no cause, shown", "something else went wrong\n", true, false, ended},
      {"nothing printed", "", false, true, ended},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string told = shell::login_failure(ended, k.output, k.shown, k.as_root);
    EXPECT_EQ(told, k.told);
    EXPECT_EQ(told.find('\n'), std::string::npos);
  }
}

// This process's standard error, in a file for as long as the object lives.
class StandardErrorInFile {
 public:
  explicit StandardErrorInFile(const QString& path) : path_(path) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StandardErrorInFile() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QByteArray text() const {
    QFile f(path_);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

 private:
  QString path_;
  int saved_ = -1;
};

// What the login window's process prints (the browser engine's thirty lines
// at every start) is not the program's output: it is kept to itself, and a
// cause it names is told in one line when the process ends badly; shown as
// it comes when asked.
TEST_F(LoginProcessTest, ItsOwnLinesShowOnlyWhenAskedAndACauseTheyNameIsTold) {
  platform::qt::PersistentCookieStore store(dir.filePath(QStringLiteral("cookies")));
  const QString engine = QStringLiteral(
      "i=0; while [ $i -lt 30 ]; do echo \"engine line $i\" >&2; i=$((i+1)); done; "
      "echo '[1:1:0104/121218.471894:ERROR:zygote_host_impl_linux.cc(90)] Running as root without "
      "--no-sandbox is not supported. See https://crbug.com/638180.' >&2; exit 1");
  const QString other = QStringLiteral("echo 'engine line: something else' >&2; exit 1");
  const bool as_root = ::geteuid() == 0;
  const struct {
    const char* what;
    QString script;
    bool shown;
    const char* told;  // a part of the failure
  } cases[] = {
      {"the engine refuses root", engine, false, as_root ? "start trialpilot as the member's own user" : "--verbose"},
      {"the engine refuses root, its lines shown", engine, true,
       as_root ? "QTWEBENGINE_DISABLE_SANDBOX=1" : "ended with status 1"},
      {"lines that name no cause", other, false, "ended with status 1; trialpilot --verbose shows what it printed"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const QString shown_in = dir.filePath(QStringLiteral("shown"));
    QFile shown(shown_in);
    ASSERT_TRUE(shown.open(QIODevice::WriteOnly | QIODevice::Truncate));
    std::string failure = "(not called)";
    {
      const StandardErrorInFile errors(dir.filePath(QStringLiteral("stderr")));
      {
        shell::LoginProcess process(store, settings, {[] {}, [&](const std::string& why) { failure = why; }});
        if (k.shown) process.show_output_on(shown.handle());
        process.adopt(launch(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), k.script}));
        ASSERT_TRUE(wait_until([&] { return failure != "(not called)"; }, 20000));
      }
      // Nothing of it on the program's own standard error.
      EXPECT_FALSE(errors.text().contains("engine line")) << errors.text().toStdString();
    }
    shown.close();
    EXPECT_NE(failure.find(k.told), std::string::npos) << failure;
    EXPECT_EQ(failure.find('\n'), std::string::npos) << failure;
    QFile read_back(shown_in);
    ASSERT_TRUE(read_back.open(QIODevice::ReadOnly));
    const QByteArray seen = read_back.readAll();
    EXPECT_EQ(seen.count("engine line"), k.shown ? (k.script == engine ? 30 : 1) : 0) << seen.toStdString();
  }
}

// The program ending takes its login window with it: no failure to report.
TEST_F(LoginProcessTest, TheProgramEndingTakesTheLoginWindowWithoutAFailure) {
  platform::qt::PersistentCookieStore store(dir.filePath(QStringLiteral("cookies")));
  std::string failure = "(not called)";
  {
    shell::LoginProcess process(store, settings, {[&] { ++main_windows; }, [&](const std::string& why) {
                                                    ++ended;
                                                    failure = why;
                                                  }});
    const QString script = QStringLiteral("echo $$ > \"$1/pid\"; exec sleep 60");
    process.adopt(launch(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), dir.path()}));
    ASSERT_TRUE(testing::wait_until([&] { return file("pid").endsWith('\n'); }, 10000));
  }
  testing::pump(100);
  EXPECT_EQ(ended, 0) << failure;
  EXPECT_EQ(main_windows, 0);
  // Gone, not only unreported: no login window outlives the program.
  const pid_t pid = static_cast<pid_t>(file("pid").trimmed().toLong());
  ASSERT_GT(pid, 0);
  errno = 0;
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH) << "the login window's process " << pid << " is still there";
}

}  // namespace
}  // namespace tp
