// trialpilot-run as a member's timer starts it, against the simulator: the
// outcomes it prints and records, its exit statuses, a stop by signal, and
// the requests it makes, which are the main window's byte for byte.
#include <QAbstractButton>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QNetworkCookie>
#include <QProcess>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <optional>
#include <sqlite3.h>
#include <regex>

#include "platform/history/application_history.h"
#include "platform/qt/persistent_cookie_store.h"
#include "gui/sim_window.h"
#include "notice_bus.h"
#include "support/session_in_store.h"
#include "shell/site_hooks.h"
#include "site/account_login.h"
#include "site/list_schema.h"
#include "codepage/gbk_literal.h"
#include "web/text/text_ops.h"

namespace tp::testing {
namespace {

namespace names = site::names;

struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

class RunProgramTest : public SimWindowTest {
 protected:
  void start_site(std::vector<std::string> sim_args) {
    start(std::move(sim_args), [](shell::MainWindowHooks& hooks, const site::Settings& s) {
      hooks = shell::site_hooks(s);
      hooks.open = [](const std::string&) {};
    });
  }
  QString data_dir() const { return dir.filePath(QStringLiteral("data/TrialPilot")); }
  std::string history_path() const { return (data_dir() + QStringLiteral("/history.sqlite3")).toStdString(); }

  // The member's login as the login window leaves it: the site's cookies in
  // a cookie store, here the one in `file`.
  void log_in_to(platform::qt::PersistentCookieStore& store) {
    web::session_cookies().set("");
    ASSERT_EQ(site::post_login("demo", "demo", settings), codepage::gbk("登陆成功"));
    put_session_in_store(store, web::session_cookies().copy(), sim->domain());
    web::session_cookies().set("");
  }
  void log_in_for_program() {
    platform::qt::PersistentCookieStore file(data_dir() + QStringLiteral("/cookies"));
    log_in_to(file);
    file.flush();
  }

  QProcess* launch(const std::vector<std::string>& args, bool with_site = true,
                   const std::function<void(QProcess&)>& prepare = {}) {
    auto* p = new QProcess();
    processes.emplace_back(p);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    p->setProcessEnvironment(env);
    if (prepare) prepare(*p);
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    if (with_site) list << QStringLiteral("--site") << QString::fromStdString(sim->domain() + ":" + std::to_string(sim->port()));
    p->start(QStringLiteral(TP_RUN_PROGRAM), list);
    EXPECT_TRUE(p->waitForStarted(10000));
    return p;
  }
  static Finished finish(QProcess* p, int wait_ms = 60000) {
    EXPECT_TRUE(p->waitForFinished(wait_ms));
    return {p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1, p->readAllStandardOutput().toStdString(),
            p->readAllStandardError().toStdString()};
  }
  Finished run_program(const std::vector<std::string>& args, bool with_site = true,
                       const std::function<void(QProcess&)>& prepare = {}) {
    return finish(launch(args, with_site, prepare));
  }
  // Whether the process holds a file whose path ends so: it got that far.
  static bool holds_open(const QProcess& p, const std::string& ending) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(p.processId()));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System)) {
      if (fd.symLinkTarget().toStdString().ends_with(ending)) return true;
    }
    return false;
  }
  std::vector<platform::ApplicationRecord> history() { return platform::ApplicationHistory(history_path()).all(); }
  long posts() const {
    long n = 0;
    for (const auto& r : sim->requests()) n += r.method() == "POST";
    return n;
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      out.push_back(text.substr(at, end - at));
    return out;
  }

  std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(RunProgramTest, AppliesForWhatItCollectsOnceAndRecordsIt) {
  start_site({"--pages", "2", "--per-page", "3"});
  log_in_for_program();

  const Finished first = run_program({"--interval", "100"});
  EXPECT_EQ(first.status, 0) << first.err;
  const auto recorded = history();
  ASSERT_EQ(recorded.size(), 6u);
  const auto printed = lines(first.out);
  ASSERT_EQ(printed.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(recorded[i].succeeded);
    // The line shows what the history holds.
    EXPECT_NE(printed[i].find("  succeeded  " + recorded[i].item_id + "  " + recorded[i].address + "  " + recorded[i].name),
              std::string::npos)
        << printed[i];
  }
  EXPECT_EQ(sim->control("GET", "/__sim/applications").body.size() > 0, true);
  EXPECT_NE(first.err.find("6 collected, 0 applied for before, 6 succeeded, 0 failed"), std::string::npos) << first.err;

  // The second run finds them in the history and applies for nothing.
  const long posts_before = posts();
  const Finished second = run_program({"--interval", "100", "--json"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(posts(), posts_before);
  EXPECT_NE(second.err.find("6 collected, 6 applied for before, 0 succeeded"), std::string::npos) << second.err;

  // --again applies once more; JSON lines say the same as the history.
  // --again asks once more; the site refuses a second application.
  const Finished again = run_program({"--interval", "100", "--json", "--again", "--pages", "1"});
  EXPECT_EQ(again.status, 1) << again.err;
  EXPECT_EQ(posts(), posts_before + 3);
  const auto all = history();
  ASSERT_EQ(all.size(), 9u);
  const auto json = lines(again.out);
  ASSERT_EQ(json.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(json[i].rfind("{\"time\":\"", 0), 0u) << json[i];
    EXPECT_NE(json[i].find("\"item_id\":\"" + all[6 + i].item_id + "\""), std::string::npos) << json[i];
    EXPECT_NE(json[i].find("\"outcome\":\"failed\"}"), std::string::npos) << json[i];
    EXPECT_FALSE(all[6 + i].succeeded);
  }

  // The history as a table, and as JSON lines.
  const Finished table = run_program({"history"}, false);
  EXPECT_EQ(table.status, 0);
  EXPECT_EQ(lines(table.out).size(), 10u);
  EXPECT_EQ(table.out.rfind("time ", 0), 0u);
  const Finished history_json = run_program({"history", "--json"}, false);
  EXPECT_EQ(lines(history_json.out).size(), 9u);
  // Limited to a site: this one's rows, or another's (none).
  const Finished this_site = run_program({"history", "--json"}, true);
  EXPECT_EQ(lines(this_site.out).size(), 9u) << this_site.err;
  const Finished other_site = run_program({"history", "--json", "--site", "other.example"}, false);
  EXPECT_EQ(other_site.status, 0) << other_site.err;
  EXPECT_EQ(lines(other_site.out).size(), 0u);
}

TEST_F(RunProgramTest, ExitStatusSaysHowItWent) {
  start_site({"--pages", "1", "--per-page", "2"});
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> args;
    int status;
    const char* says;  // on stderr
    bool site_hears = true;
    bool with_site = true;
    long applications = -1;  // the posts the site heard, when it matters
    const char* never_says = nullptr;  // on stderr
    const char* prints = "";           // what standard output starts with
  };
  const Case cases[] = {
      {"help", [] {}, {"--help"}, 0, "", false, true, -1, nullptr, "Usage: trialpilot-run"},
      {"help, short", [] {}, {"-h"}, 0, "", false, true, -1, nullptr, "Usage: trialpilot-run"},
      {"version", [] {}, {"--version"}, 0, "", false, true, -1, nullptr, "trialpilot-run "},
      {"a --config that is not there", [] {}, {"--config", "/nonexistent/site.conf"}, 2,
       "--config \"/nonexistent/site.conf\": no such readable file", false},
      {"bad usage", [] {}, {"--pages", "0"}, 2, "--pages needs a whole number from 1 to 999", false},
      {"a site the settings refuse", [] {}, {"--site", "a b"}, 2, "from --site \"a b\"", false, false},
      {"no session", [] {}, {}, 3, "log in once with trialpilot", false},
      {"a refused application", [&] {
         log_in_for_program();
         sim->add_fault("kind=status&code=500&host=vip&path=/detail/apply/&times=1");
       }, {"--interval", "100"}, 1, "1 succeeded, 1 failed", true, true, -1, "every application failed"},
      {"every application failed alike", [&] { sim->add_fault("kind=status&code=503&host=vip&path=/detail/apply/"); },
       {"--interval", "100", "--again"}, 1, "every application failed: HTTP 503", true, true, 2},
      {"no site on that port", [] {}, {"--site", "trial.localhost:1"}, 5,
       "the site could not be reached: no answer from list.trial.localhost:1", false, false},
      {"an error page for list page 1", [&] { sim->add_fault("kind=status&code=500&host=list"); }, {}, 5,
       "answered HTTP 500", true, true, 0},
      // The sessions end on the site's side; the cookie store still has one.
      {"a session the site no longer knows", [&] { sim->reset(); }, {"--interval", "100", "--again"}, 3,
       "no longer knows the session: log in again", true, true, 1},
      {"a history that is not one", [&] {
         QFile f(QString::fromStdString(history_path()));
         ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
         f.write("not a history, some bytes\n");
       }, {}, 4, "is not a readable application history", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    sim->clear_faults();
    k.arrange();
    sim->clear_log();
    const Finished done = run_program(k.args, k.with_site);
    EXPECT_EQ(done.status, k.status) << done.err;
    EXPECT_NE(done.err.find(k.says), std::string::npos) << done.err;
    EXPECT_EQ(!sim->requests().empty(), k.site_hears);
    if (k.applications >= 0) {
      EXPECT_EQ(posts(), k.applications);
    }
    if (k.never_says) {
      EXPECT_EQ(done.err.find(k.never_says), std::string::npos) << done.err;
    }
    EXPECT_EQ(done.out.rfind(k.prints, 0), 0u) << done.out;
  }
  QFile left(QString::fromStdString(history_path()));
  ASSERT_TRUE(left.open(QIODevice::ReadOnly));
  EXPECT_EQ(left.readAll(), QByteArray("not a history, some bytes\n"));
}

// Only list page 1 tells whether the site can be reached: an error page
// after it ends the collection there, and what was collected is applied for.
TEST_F(RunProgramTest, AnErrorPageAfterTheFirstIsNoUnreachableSite) {
  start_site({"--pages", "2", "--per-page", "2"});
  log_in_for_program();
  sim->add_fault("kind=status&code=500&host=list&path=/list-2.html");
  sim->clear_log();
  const Finished done = run_program({"--interval", "100"});
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(posts(), 2);
  EXPECT_EQ(lines(done.out).size(), 2u);
  EXPECT_EQ(history().size(), 2u);
}

// A signal stops the run as the window's button does: the request under way
// is dropped, none follows, and what was printed is what was recorded.
TEST_F(RunProgramTest, ASignalStopsAtOnceAndLeavesOutputAndHistoryAgreeing) {
  start_site({"--pages", "1", "--per-page", "5"});
  log_in_for_program();
  const struct {
    int signal;
    const char* fault;  // what the run waits on when the signal comes
    std::size_t lines_first;
    int status;
  } cases[] = {
      {SIGTERM, "kind=delay&ms=1500&host=vip&path=/detail/apply/", 2, 128 + SIGTERM},
      {SIGINT, "kind=delay&ms=3000&host=list", 0, 130},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.signal);
    sim->reset();
    log_in_for_program();
    sim->clear_log();
    QFile::remove(QString::fromStdString(history_path()));
    sim->add_fault(k.fault);
    QProcess* p = launch({"--interval", "100", "--again"});
    std::string out;
    ASSERT_TRUE(wait_until(
        [&] {
          out += p->readAllStandardOutput().toStdString();
          // Waiting on the site: the delayed request is the last one, and
          // the one after the outcomes printed.
          const auto reqs = sim->requests();
          const char* method = k.lines_first == 0 ? "GET" : "POST";
          std::size_t sent = 0;
          for (const auto& r : reqs) sent += r.method() == method;
          return lines(out).size() == k.lines_first && sent == k.lines_first + 1 && reqs.back().method() == method;
        },
        30000))
        << out << "\n" << sim->requests().size() << " requests, the last " << sim->requests().back().request_line();
    const std::size_t heard = sim->requests().size();
    ::kill(static_cast<pid_t>(p->processId()), k.signal);
    const Finished done = finish(p);
    EXPECT_EQ(done.status, k.status) << done.err;
    out += done.out;
    // Until the delayed answer would have come, and a little more.
    testing::pump(3300);
    EXPECT_EQ(sim->requests().size(), heard);
    EXPECT_EQ(lines(out).size(), k.lines_first);
    EXPECT_EQ(history().size(), k.lines_first);
    sim->clear_faults();
  }
}

// A signal ends the program at any moment, not only during the run: once the
// run is told, while the cookie store's last save waits for another
// process's lock, and while it lists the history into a pipe nobody reads.
TEST_F(RunProgramTest, ASignalEndsItOutsideTheRunToo) {
  start_site({"--pages", "1", "--per-page", "2"});
  log_in_for_program();
  {
    platform::ApplicationHistory history(history_path());
    for (int i = 0; i < 1500; ++i) {
      history.record({1700000000 + i, std::to_string(i), std::string(120, 'n'), "http://detail.x/" + std::to_string(i), true});
    }
  }
  const struct {
    const char* what;
    int signal;
    std::vector<std::string> args;
    const char* waits_with;  // the file it holds open once it waits, or what it said by then
    int requests;            // the site heard this many requests, or any when -1
  } cases[] = {
      {"waiting for the cookie store's lock", SIGTERM, {"--interval", "100"}, "2 succeeded, 0 failed", -1},
      {"waiting for the cookie store's lock", SIGINT, {"--interval", "100", "--again"}, "2 failed", -1},
      {"listing the history into a full pipe", SIGTERM, {"history"}, "history.sqlite3", 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    SCOPED_TRACE(k.signal);
    sim->clear_log();
    // Another process holds the lock for as long as this case lasts.
    const QByteArray lock_path = QFile::encodeName(data_dir() + QStringLiteral("/cookies.lock"));
    const int lock = ::open(lock_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    auto reader = std::make_unique<QProcess>();
    const bool listing = k.args.front() == "history";
    // Cookies to keep, so the last save has something to write and needs
    // the lock.
    if (!listing) sim->add_fault("kind=cookies&host=list");
    QProcess* p = launch(k.args, !listing, [&](QProcess& run) {
      if (listing) run.setStandardOutputProcess(reader.get());
    });
    if (listing) reader->start(QStringLiteral("sleep"), {QStringLiteral("30")});
    std::string err;
    ASSERT_TRUE(wait_until(
        [&] {
          err += p->readAllStandardError().toStdString();
          // Waiting, not gone: the save has the lock file open.
          return listing ? holds_open(*p, k.waits_with)
                         : err.find(k.waits_with) != std::string::npos && holds_open(*p, "cookies.lock");
        },
        30000))
        << err;
    // The lock is still held: without the signal it would wait on. A
    // program already gone has no pid, and kill(0) would hit this test.
    const auto pid = static_cast<pid_t>(p->processId());
    ASSERT_GT(pid, 0) << err;
    ::kill(pid, k.signal);
    const Finished done = finish(p);
    EXPECT_EQ(done.status, 128 + k.signal) << err << done.err;
    if (k.requests >= 0) {
      EXPECT_EQ(sim->requests().size(), static_cast<std::size_t>(k.requests));
    }
    ::close(lock);
    reader->kill();
    reader->waitForFinished();
    sim->clear_faults();
  }
}

// A history that stops taking rows mid-run stops the run: no application is
// made that the history would not have. Another program holds the write lock
// for the whole run, so the first row cannot go in.
TEST_F(RunProgramTest, AHistoryThatFailsMidRunStopsTheRun) {
  start_site({"--pages", "1", "--per-page", "3"});
  log_in_for_program();
  { platform::ApplicationHistory made(history_path(), settings.cookie_site_url); }
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(history_path().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  sim->clear_log();
  const Finished done = run_program({"--interval", "100"});
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(done.status, 4) << done.err;
  EXPECT_EQ(posts(), 1);
  EXPECT_EQ(done.out, "");
  EXPECT_TRUE(history().empty());
}

// What `history` answers: its statuses, and nothing made by looking.
TEST_F(RunProgramTest, TheHistoryCommandsStatuses) {
  start_site({"--pages", "1", "--per-page", "1"});
  const QString path = QString::fromStdString(history_path());
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> args;
    int status;
    const char* says;  // on stderr
  } cases[] = {
      {"no history yet", [] {}, {"history"}, 0, "no application has been made yet"},
      {"a bad site", [] {}, {"history", "--site", "a b"}, 2, "--site"},
      {"rows", [&] {
         platform::ApplicationHistory(history_path(), settings.cookie_site_url).record({1, "7", "n", "http://x/7", true, "s"});
       }, {"history"}, 0, ""},
      {"not a history", [&] {
         QFile::remove(path);
         QFile f(path);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write("not a history\n");
       }, {"history"}, 4, "is not a readable application history"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    k.arrange();
    const Finished done = run_program(k.args, false);
    EXPECT_EQ(done.status, k.status) << done.err;
    EXPECT_NE(done.err.find(k.says), std::string::npos) << done.err;
    if (k.status == 0 && std::string(k.says).empty()) {
      EXPECT_EQ(lines(done.out).size(), 2u) << done.out;
    }
  }
}

// Lines that cannot be written end the run with a status of its own, after
// the history took what was done: it stays the truth.
TEST_F(RunProgramTest, OutputThatCannotBeWrittenIsNotASuccess) {
  start_site({"--pages", "1", "--per-page", "3"});
  log_in_for_program();
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json);
    std::vector<std::string> args{"--interval", "100", "--again"};
    if (json) args.push_back("--json");
    const std::size_t before = QFile::exists(QString::fromStdString(history_path())) ? history().size() : 0;
    const Finished done = run_program(args, true, [](QProcess& p) { p.setStandardOutputFile(QStringLiteral("/dev/full")); });
    EXPECT_EQ(done.status, 6) << done.err;
    EXPECT_NE(done.err.find("the output could not be written"), std::string::npos) << done.err;
    // The run stopped at the first line it could not write.
    EXPECT_EQ(history().size(), before + 1);
  }
  const Finished listed = run_program({"history"}, false, [](QProcess& p) { p.setStandardOutputFile(QStringLiteral("/dev/full")); });
  EXPECT_EQ(listed.status, 6) << listed.err;
}

// Without a home there is no place for the member's files: the program says
// so rather than making one at the root of the file system.
TEST_F(RunProgramTest, WithoutAHomeItRefusesToStart) {
  start_site({"--pages", "1", "--per-page", "1"});
  const bool there_before = QFileInfo::exists(QStringLiteral("/.local/share/TrialPilot"));
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"history"}}) {
    const Finished done = run_program(args, args.empty(), [](QProcess& p) {
      QProcessEnvironment env = p.processEnvironment();
      for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        env.remove(QString::fromLatin1(name));
      }
      p.setProcessEnvironment(env);
    });
    EXPECT_EQ(done.status, 2) << done.err;
    EXPECT_EQ(done.err.rfind("trialpilot-run: ", 0), 0u) << done.err;
    EXPECT_EQ(lines(done.err).size(), 1u) << done.err;
  }
  EXPECT_TRUE(sim->requests().empty());
  if (!there_before) {
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/.local/share/TrialPilot")));
  }
}

// The same choices in the window and on the command line put the same
// requests on the wire; only the session, its keys and the clock differ.
TEST_F(RunProgramTest, TheWindowAndTheProgramSendTheSameRequests) {
  start_site({"--pages", "3", "--per-page", "4", "--seed", "7"});
  const auto masked = [](std::vector<LoggedRequest> requests) {
    std::string text;
    const std::regex hex("[0-9a-f]{32}"), clock("_[0-9]{13}");
    for (const auto& r : requests) text += std::regex_replace(std::regex_replace(r.raw, hex, "H"), clock, "_T") + "\n--\n";
    return text;
  };

  // The window, as a member sets it.
  log_in_to(*store);
  web::session_cookies().set(web::read_site_cookies(store.get(), settings.cookie_site_url));
  sim->clear_log();
  const auto widget = [&](const char* name) { return window->control(name); };
  qobject_cast<QAbstractButton*>(widget(names::recent_radio))->setChecked(true);
  qobject_cast<QAbstractButton*>(widget(site::category_rows[6].radio))->setChecked(true);
  qobject_cast<QAbstractButton*>(widget(site::sort_rows[1].radio))->setChecked(true);
  qobject_cast<QComboBox*>(widget(site::sort_rows[1].combo))->setCurrentIndex(1);
  qobject_cast<QComboBox*>(widget(names::postage_combo))->setCurrentIndex(1);
  qobject_cast<QAbstractButton*>(widget(names::page_limit_check))->setChecked(true);
  qobject_cast<QLineEdit*>(widget(names::page_limit_edit))->setText(QStringLiteral("2"));
  qobject_cast<QAbstractButton*>(widget(names::applicants_filter_check))->setChecked(true);
  qobject_cast<QLineEdit*>(widget(names::applicants_edit))->setText(QStringLiteral("100000"));
  qobject_cast<QLineEdit*>(widget(names::interval_edit))->setText(QStringLiteral("0"));
  const int rows = collect();
  ASSERT_GT(rows, 0);
  press(names::select_all_button);
  press(names::apply_button);
  ASSERT_TRUE(wait_until([&] { return !window->apply_running(); }, 60000));
  const std::string by_window = masked(sim->requests());

  // The program, on the same site as it was.
  sim->reset();
  log_in_for_program();
  sim->clear_log();
  const Finished done = run_program({"--catalogue", "recent", "--category", "digital", "--order", "price", "--direction",
                                     "asc", "--postage", "free", "--pages", "2", "--max-applicants", "100000",
                                     "--interval", "100"});
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(static_cast<int>(lines(done.out).size()), rows);
  EXPECT_EQ(masked(sim->requests()), by_window);
}

// With --notify, the end of a run is one notice on the desktop: its
// headline, the lines the run printed on how it went, and how urgent it is.
// Without it, or turned off again, the service hears nothing.
TEST_F(RunProgramTest, ANoticeTellsTheDesktopHowTheRunEnded) {
  start_site({"--pages", "1", "--per-page", "2"});
  PrivateBus bus;
  NoticeStandIn stand_in(bus);
  const auto on_bus = [&](QProcess& p) {
    QProcessEnvironment env = p.processEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    p.setProcessEnvironment(env);
  };
  // No address, as outside a session: the user's bus where it is kept.
  const auto at_its_place = [&](QProcess& p) {
    QProcessEnvironment env = p.processEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), bus.runtime_dir());
    p.setProcessEnvironment(env);
  };
  const std::string site = "http://" + sim->domain() + ":" + std::to_string(sim->port());
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> args;
    std::function<void(QProcess&)> environment;
    int status;
    const char* summary;  // none: no notice
    std::string body;     // what it starts with
    const char* urgency;  // the hint as the service got it: its type and value
    bool with_site = true;
  };
  const Case cases[] = {
      {"not logged in", [] {}, {"--notify"}, on_bus, 3, "Not logged in",
       "not logged in at " + site + ": log in once with trialpilot, then run this again", "y 2"},
      {"a success", [&] { log_in_for_program(); }, {"--interval", "100", "--notify"}, on_bus, 0, "The run is done",
       "2 collected, 0 applied for before, 2 succeeded, 0 failed", "y 1"},
      {"not asked for", [] {}, {"--interval", "100", "--again"}, on_bus, 1, nullptr, "", ""},
      {"asked for, then not", [] {}, {"--notify", "--interval", "100", "--again", "--no-notify"}, on_bus, 1, nullptr,
       "", ""},
      // The site refuses a second application: the run itself worked.
      {"every application refused", [] {}, {"--no-notify", "--interval", "100", "--again", "--notify"}, on_bus, 1,
       "The run is done; some applications failed",
       "2 collected, 0 applied for before, 0 succeeded, 2 failed\nevery application failed: ", "y 1"},
      {"an unreachable site", [] {}, {"--notify", "--site", "trial.localhost:1"}, on_bus, 5,
       "The site could not be reached",
       "0 collected, 0 applied for before, 0 succeeded, 0 failed\nthe site could not be reached: no answer from "
       "list.trial.localhost:1",
       "y 2", false},
      {"the user's bus found by its place", [] {}, {"--interval", "100", "--notify"}, at_its_place, 0,
       "The run is done", "2 collected, 2 applied for before, 0 succeeded, 0 failed", "y 1"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    k.arrange();
    const std::size_t before = stand_in.calls().size();
    const Finished done = run_program(k.args, k.with_site, k.environment);
    EXPECT_EQ(done.status, k.status) << done.err;
    // Each call is recorded before it is answered, and the run waits for
    // the answer; a call from a case that should have made none shows up
    // in the count of the next case that makes one.
    const auto calls = stand_in.calls();
    ASSERT_EQ(calls.size(), before + (k.summary ? 1 : 0)) << done.err;
    if (!k.summary) continue;
    const QJsonObject& call = calls.back();
    EXPECT_EQ(call[QStringLiteral("app_name")].toString(), QStringLiteral("trialpilot-run"));
    EXPECT_EQ(call[QStringLiteral("app_icon")].toString(), QStringLiteral("org.trialpilot.TrialPilot"));
    EXPECT_EQ(call[QStringLiteral("summary")].toString().toStdString(), k.summary);
    const std::string body = call[QStringLiteral("body")].toString().toStdString();
    EXPECT_EQ(body.rfind(k.body, 0), 0u) << body;
    EXPECT_EQ(body.find("trialpilot-run: "), std::string::npos) << body;
    const QJsonObject hints = call[QStringLiteral("hints")].toObject();
    EXPECT_EQ(hints[QStringLiteral("urgency")].toString().toStdString(), k.urgency);
    EXPECT_EQ(hints[QStringLiteral("desktop-entry")].toString(), QStringLiteral("s org.trialpilot.TrialPilot"));
    EXPECT_EQ(call[QStringLiteral("replaces_id")].toInt(), 0);
    EXPECT_TRUE(call[QStringLiteral("actions")].toArray().isEmpty());
  }
}

// A desktop without a notification service, without a bus, or with a
// service that never answers: the run ends as it would without --notify,
// with its own status and lines and not a word about the notice, and soon.
TEST_F(RunProgramTest, WithoutAServiceTheRunEndsAsItWould) {
  start_site({"--pages", "1", "--per-page", "2"});
  PrivateBus bus;
  PrivateBus hanging_bus;
  NoticeStandIn hanging(hanging_bus, true);
  QTemporaryDir runtime;
  const auto environment = [](std::function<void(QProcessEnvironment&)> change) {
    return [change](QProcess& p) {
      QProcessEnvironment env = p.processEnvironment();
      change(env);
      p.setProcessEnvironment(env);
    };
  };
  const auto address = [&](const QString& value) {
    return environment(
        [value](QProcessEnvironment& env) { env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), value); });
  };
  const struct {
    const char* what;
    std::function<void(QProcess&)> prepare;
    bool hangs = false;
  } cases[] = {
      {"a bus with no service on it", address(bus.address())},
      {"an address with no bus behind it",
       address(QStringLiteral("unix:path=") + runtime.filePath(QStringLiteral("none")))},
      {"no address and no bus at the user's place", environment([&](QProcessEnvironment& env) {
         env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
         env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
       })},
      {"a service that never answers", address(hanging_bus.address()), true},
  };
  // Ended before the run proper, then after it: the two places a notice is sent from.
  for (const bool logged_in : {false, true}) {
    SCOPED_TRACE(logged_in);
    if (logged_in) log_in_for_program();
    const std::vector<std::string> args{"--site", "trial.localhost:1"};
    const Finished plain = run_program(args, false, address(bus.address()));
    EXPECT_EQ(plain.status, logged_in ? 5 : 3) << plain.err;
    for (const auto& k : cases) {
      SCOPED_TRACE(k.what);
      const std::size_t heard = hanging.calls().size();
      std::vector<std::string> notify_args = args;
      notify_args.push_back("--notify");
      // Generous for a call that gives up after a few seconds, and well
      // short of the bus library's own default wait.
      const Finished done = finish(launch(notify_args, false, k.prepare), 20000);
      EXPECT_EQ(done.status, plain.status);
      EXPECT_EQ(done.out, plain.out);
      EXPECT_EQ(done.err, plain.err);
      // The service that never answers did get the call it left waiting.
      EXPECT_EQ(hanging.calls().size(), heard + (k.hangs ? 1 : 0));
    }
  }
}

}  // namespace
}  // namespace tp::testing
