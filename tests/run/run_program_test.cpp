// trialpilot-run as a member's timer starts it, against the simulator: the
// outcomes it prints and records, its exit statuses, a stop by signal, and
// the requests it makes, which are the main window's byte for byte.
#include <QAbstractButton>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QNetworkCookie>
#include <QProcess>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <optional>
#include <sqlite3.h>
#include <sstream>
#include <regex>

#include "history/application_history.h"
#include "toolkit/persistent_cookie_store.h"
#include "cli/outcome_output.h"
#include "cli/run_options.h"
#include "gui/sim_window.h"
#include "notice_bus.h"
#include "run_program_fixture.h"
#include "support/session_in_store.h"
#include "testing/test_pki.h"
#include "shell/site_hooks.h"
#include "site/account_login.h"
#include "site/collect.h"
#include "site/list_schema.h"
#include "site/list_page.h"
#include "codepage/codepage.h"
#include "codepage/gbk_literal.h"
#include "site/site_check.h"
#include "web/text/text_ops.h"

namespace tp::testing {
namespace {

namespace names = site::names;

// The check's text read back: per heading ("item page, brand"), its address
// and each marker with whether it was found; the file a page was saved as.
struct CheckedText {
  struct Page {
    std::string address;
    std::vector<std::pair<std::string, bool>> markers;
    std::vector<std::string> lines;  // each marker's line as printed
    std::string saved;
  };
  std::map<std::string, Page> pages;
  std::string last_line;

  static CheckedText read(const std::string& out) {
    CheckedText text;
    Page* page = nullptr;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      text.last_line = line;
      if (line.rfind("  found    ", 0) == 0 || line.rfind("  MISSING  ", 0) == 0) {
        if (!page) continue;
        const std::string rest = line.substr(11);
        page->markers.emplace_back(rest.substr(0, rest.find("  ")), line[2] == 'f');
        page->lines.push_back(line);
      } else if (line.rfind("  saved    ", 0) == 0) {
        if (page) page->saved = line.substr(11, line.find(" (its address in ") - 11);
      } else if (const auto gap = line.find("  http://"); gap != std::string::npos) {
        page = &text.pages[line.substr(0, gap)];
        page->address = line.substr(gap + 2, line.find("  (", gap + 2) - gap - 2);
      }
    }
    return text;
  }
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

// A member's site moved from http to https (its cookie_site_url in the
// settings file): the history knows it for the same site, so nothing that
// succeeded over http is applied for again, and `history --site` lists its
// rows whichever way the site is named.
TEST_F(RunProgramTest, ASiteMovedToHttpsIsNotAppliedToAgain) {
  start_site({"--pages", "1", "--per-page", "3"});
  log_in_for_program();
  const Finished over_http = run_program({"--interval", "100"});
  ASSERT_EQ(over_http.status, 0) << over_http.err;
  ASSERT_EQ(history().size(), 3u);

  const std::string domain = sim->domain() + ":" + std::to_string(sim->port());
  const QString conf = dir.filePath(QStringLiteral("https.conf"));
  {
    QFile f(conf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString("domain = " + domain + "\ncookie_site_url = https://" + domain + "\n"));
  }
  const long posts_before = posts();
  const Finished over_https = run_program({"--interval", "100", "--config", conf.toStdString()}, false);
  EXPECT_EQ(over_https.status, 0) << over_https.err;
  EXPECT_EQ(over_https.out, "");
  EXPECT_EQ(posts(), posts_before);
  EXPECT_NE(over_https.err.find("3 collected, 3 applied for before, 0 succeeded, 0 failed"), std::string::npos)
      << over_https.err;
  for (const auto& r : history()) EXPECT_EQ(r.site, domain);

  std::string upper = domain;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& site : {domain, "http://" + domain, "https://" + domain + "/", "HTTPS://" + upper}) {
    SCOPED_TRACE(site);
    const Finished listed = run_program({"history", "--json", "--site", site}, false);
    EXPECT_EQ(listed.status, 0) << listed.err;
    const auto json = lines(listed.out);
    ASSERT_EQ(json.size(), 3u) << listed.out;
    for (const std::string& line : json) {
      EXPECT_NE(line.find(",\"site\":\"" + domain + "\","), std::string::npos) << line;
    }
  }
  const Finished elsewhere = run_program({"history", "--json", "--site", "https://other.example"}, false);
  EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
  EXPECT_EQ(elsewhere.out, "");
}

TEST_F(RunProgramTest, ExitStatusSaysHowItWent) {
  start_site({"--pages", "1", "--per-page", "2"});
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> args;
    int status;
    std::string says;  // on stderr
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
      // A redirect no request follows is no list page either.
      {"list page 1 redirected where no request goes",
       [&] { sim->add_fault("kind=redirect&code=302&host=list&location=ftp%3A%2F%2Flist.example%2F"); }, {}, 5,
       "the site could not be reached: " + sim->host("list") + " answered HTTP 302", true, true, 0,
       "no longer look as expected"},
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

// A connection that breaks under an application or under the item page
// before it: each application goes out once, whatever the transport saw,
// and its row says why it failed in the transport's words.
TEST_F(RunProgramTest, ABrokenConnectionCostsOnePostAndSaysWhy) {
  // Every item an ordinary one, its page on the detail host.
  start_site({"--pages", "1", "--per-page", "2", "--mix", "1:0:0"});
  const std::string vip = sim->host("vip");
  const std::string detail = sim->host("detail");
  const struct {
    const char* what;
    std::string fault;
    std::string why;  // in the reason of every row
  } cases[] = {
      {"the answer dropped", "kind=drop&host=vip&path=/detail/apply/",
       "no answer from " + vip + ": it closed the connection without one"},
      {"the answer cut mid-body", "kind=reset&host=vip&path=/detail/apply/", "the connection to " + vip + " broke after "},
      {"the answer cut after its headers", "kind=reset&after=0&host=vip&path=/detail/apply/",
       "the connection to " + vip + " broke after 0 bytes"},
      {"the item page dropped", "kind=drop&host=detail",
       "the item page did not come: no answer from " + detail + ": it closed the connection without one"},
      {"the item page cut mid-body", "kind=reset&host=detail",
       "the item page did not come: the connection to " + detail + " broke after "},
      {"the item page cut after its headers", "kind=reset&after=0&host=detail",
       "the item page did not come: the connection to " + detail + " broke after 0 bytes"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    sim->reset();
    log_in_for_program();
    QFile::remove(QString::fromStdString(history_path()));
    sim->add_fault(k.fault);
    sim->clear_log();
    const Finished done = run_program({"--interval", "100", "--json"});
    EXPECT_EQ(done.status, 1) << done.err;
    // One post a row, each for an item of its own.
    std::set<std::string> posted;
    for (const auto& r : sim->requests()) {
      if (r.method() == "POST") posted.insert(r.target().substr(0, r.target().find('?')));
    }
    EXPECT_EQ(posts(), 2);
    EXPECT_EQ(posted.size(), 2u);
    const auto json = lines(done.out);
    ASSERT_EQ(json.size(), 2u) << done.out;
    const auto recorded = history();
    ASSERT_EQ(recorded.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const QJsonObject line = QJsonDocument::fromJson(QByteArray::fromStdString(json[i])).object();
      EXPECT_EQ(line[QStringLiteral("outcome")].toString(), QStringLiteral("failed"));
      EXPECT_EQ(line[QStringLiteral("reason")].toString().toStdString().rfind(k.why, 0), 0u) << json[i];
      EXPECT_EQ(recorded[i].reason, line[QStringLiteral("reason")].toString().toStdString());
      EXPECT_FALSE(recorded[i].succeeded);
    }
  }
}

// Rows applied for before send nothing, and so cost no pause: with an hour
// between applications, a run over rows that were all applied for before
// ends as soon as its list is read.
TEST_F(RunProgramTest, RowsAppliedForBeforeCostNoPause) {
  start_site({"--pages", "1", "--per-page", "5"});
  log_in_for_program();
  ASSERT_EQ(run_program({"--interval", "100"}).status, 0);
  sim->clear_log();
  const Finished done = run_program({"--interval", "3600000"});
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_NE(done.err.find("5 collected, 5 applied for before, 0 succeeded, 0 failed"), std::string::npos) << done.err;
  for (const auto& r : sim->requests()) EXPECT_EQ(r.header("Host"), sim->host("list")) << r.request_line();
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

// Its output piped into a reader that takes one byte and closes the pipe,
// as `| head -c1` does: the program is not killed by SIGPIPE; it says the
// output could not be written, after the summary, and ends with status 6;
// the history keeps every application made, the one whose line failed too.
TEST_F(RunProgramTest, AnOutputClosedByItsReaderEndsWithStatusSix) {
  constexpr int items = 24;
  start_site({"--pages", "1", "--per-page", std::to_string(items)});
  log_in_for_program();
  // The pipe at its smallest, one page: with more output than that and a
  // byte, a write comes after the reader has gone, whichever ends first.
  constexpr int pipe_size = 4096;
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool with_site;
    std::function<void()> arrange;
    bool a_run;
  } cases[] = {
      {"a run", {"--interval", "100", "--json"}, true, [] {}, true},
      {"the history listed", {"history"}, false, [&] {
         tp::history::ApplicationHistory history(history_path());
         for (int i = 0; i < 100; ++i) {
           history.record({1700000000 + i, std::to_string(i), std::string(120, 'n'), "http://detail.x/1", true});
         }
       }, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    k.arrange();
    const long posts_before = posts();
    auto reader = std::make_unique<QProcess>();
    reader->setStandardOutputFile(QProcess::nullDevice());
    QProcess* p = launch(k.args, k.with_site, [&](QProcess& run) {
      run.setStandardOutputProcess(reader.get());
      run.setChildProcessModifier([] {
        if (::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, pipe_size) != pipe_size) ::_exit(99);
      });
    });
    reader->start(QStringLiteral("head"), {QStringLiteral("-c1")});
    ASSERT_TRUE(reader->waitForFinished(30000));
    const Finished done = finish(p);
    EXPECT_EQ(done.status, 6) << done.err;
    const auto said = lines(done.err);
    ASSERT_FALSE(said.empty());
    EXPECT_NE(said.back().find("the output could not be written"), std::string::npos) << done.err;
    EXPECT_NE(said.back().find("Broken pipe"), std::string::npos) << done.err;
    if (!k.a_run) {
      EXPECT_EQ(posts(), posts_before);
      continue;
    }
    // The summary still comes, and the history has what was applied for:
    // the run stopped at the line that failed, recorded before it.
    EXPECT_NE(done.err.find(" collected, 0 applied for before, "), std::string::npos) << done.err;
    EXPECT_NE(said.back().find("every application made is in the history"), std::string::npos) << done.err;
    const auto recorded = history();
    ASSERT_FALSE(recorded.empty());
    EXPECT_LT(recorded.size(), static_cast<std::size_t>(items));
    EXPECT_EQ(posts() - posts_before, static_cast<long>(recorded.size()));
    // Said once.
    EXPECT_EQ(done.err.find("could not be written"), done.err.rfind("could not be written")) << done.err;
    // What the case stands on: every line together is more than the pipe
    // holds.
    std::size_t shortest = std::string::npos;
    for (const auto& r : recorded) shortest = std::min(shortest, cli::json_line(r).size());
    EXPECT_GT(shortest * items, static_cast<std::size_t>(pipe_size + 1));
  }
}

// A signal ends the program at any moment, not only during the run: once the
// run is told, while the cookie store's last save waits for another
// process's lock, and while it lists the history into a pipe nobody reads.
TEST_F(RunProgramTest, ASignalEndsItOutsideTheRunToo) {
  start_site({"--pages", "1", "--per-page", "2"});
  log_in_for_program();
  {
    tp::history::ApplicationHistory history(history_path());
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
  { tp::history::ApplicationHistory made(history_path(), settings.cookie_site_url); }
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

// Columns a terminal gives a line of the program's output: a CJK character
// two, any other one.
std::size_t terminal_columns(std::string_view line) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < line.size();) {
    const auto b = static_cast<unsigned char>(line[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    const std::string_view c = line.substr(i, n);
    columns += n == 3 && c != "…" && c != "\xEF\xBF\xBD" ? 2 : 1;
    i += n;
  }
  return columns;
}

// `history` on a terminal (its standard output a pseudo-terminal of the
// size given), into a pipe, and only its failed rows.
TEST_F(RunProgramTest, TheHistoryFitsATerminalAndTakesFailed) {
  start_site({"--pages", "1", "--per-page", "1"});
  const std::string site = "trial.localhost:18731";
  ASSERT_TRUE(QDir().mkpath(data_dir()));
  {
    tp::history::ApplicationHistory h(history_path(), settings.cookie_site_url);
    for (int i = 0; i < 4; ++i) {
      const std::string id = std::to_string(123450 + i);
      h.record({1797500000 + i, id, "【木森】纯棉毛巾加厚款三条装礼盒包装 第" + std::to_string(i) + "款",
                "http://detail." + site + "/" + id + ".html", i % 2 == 0, "http://" + site,
                i % 2 ? "BAD_CACHE_KEY: 页面已过期" : ""});
    }
    h.record({1797500009, "9", "另一个站点的试用", "https://detail.other.example/9.html", true, "https://other.example"});
  }

  // Every field whole into a pipe, the site on each row.
  const Finished piped = run_program({"history"}, false);
  ASSERT_EQ(piped.status, 0) << piped.err;
  const auto piped_lines = lines(piped.out);
  ASSERT_EQ(piped_lines.size(), 6u) << piped.out;
  for (int i = 0; i < 4; ++i) {
    const std::string& row = piped_lines[static_cast<std::size_t>(i) + 1];
    EXPECT_NE(row.find("  " + site + "  "), std::string::npos) << row;
    EXPECT_NE(row.find("/" + std::to_string(123450 + i) + ".html"), std::string::npos) << row;
    EXPECT_TRUE(row.ends_with("纯棉毛巾加厚款三条装礼盒包装 第" + std::to_string(i) + "款")) << row;
  }
  const Finished failed = run_program({"history", "--failed"}, false);
  EXPECT_EQ(failed.status, 0) << failed.err;
  const auto failed_lines = lines(failed.out);
  ASSERT_EQ(failed_lines.size(), 3u) << failed.out;
  EXPECT_EQ(failed_lines[0], piped_lines[0]);  // the same columns, as wide
  EXPECT_EQ(failed_lines[1].substr(0, 32), piped_lines[2].substr(0, 32));
  EXPECT_NE(failed_lines[1].find("  failed     " + site + "  123451  "), std::string::npos) << failed_lines[1];
  EXPECT_NE(failed_lines[2].find("  failed     " + site + "  123453  "), std::string::npos) << failed_lines[2];
  const Finished failed_json = run_program({"history", "--failed", "--json"}, false);
  const auto json = lines(failed_json.out);
  ASSERT_EQ(json.size(), 2u) << failed_json.out;
  for (const std::string& line : json) {
    EXPECT_TRUE(line.ends_with(",\"reason\":\"BAD_CACHE_KEY: 页面已过期\",\"site\":\"" + site + "\",\"outcome\":\"failed\"}"))
        << line;
  }

  const struct {
    const char* what;
    std::vector<std::string> args;
    unsigned short columns;  // as the terminal tells; 0 tells none
    const char* columns_variable;
    std::size_t width;
    std::size_t rows;
    bool site_column;
    bool reason_whole;
  } cases[] = {
      {"80 columns, two sites", {"history"}, 80, nullptr, 80, 5, true, false},
      {"80 columns, one site", {"history", "--site", "http://" + site}, 80, nullptr, 80, 4, false, true},
      {"the terminal's width before $COLUMNS", {"history", "--site", site}, 100, "60", 100, 4, false, true},
      {"$COLUMNS when the terminal tells none", {"history", "--site", site}, 0, "60", 60, 4, false, false},
      {"80 when neither tells", {"history", "--site", site}, 0, nullptr, 80, 4, false, true},
      {"failed rows only", {"history", "--failed"}, 80, nullptr, 80, 2, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Finished shown = run_on_terminal(c.args, c.columns, c.columns_variable);
    EXPECT_EQ(shown.status, 0) << shown.out;
    const auto table = lines(shown.out);
    ASSERT_EQ(table.size(), c.rows + 1) << shown.out;
    EXPECT_EQ(table[0].rfind("time ", 0), 0u) << table[0];
    EXPECT_EQ(table[0].find("  site  ") != std::string::npos, c.site_column) << table[0];
    std::size_t widest = 0;
    for (const std::string& line : table) {
      EXPECT_LE(terminal_columns(line), c.width) << line;
      widest = std::max(widest, terminal_columns(line));
    }
    // The names fill what is left, so the width used is the one told.
    EXPECT_GE(widest, c.width - 1) << shown.out;
    for (std::size_t i = 1; i < table.size(); ++i) {
      const bool long_name = table[i].find("纯棉") != std::string::npos;
      if (long_name) {
        EXPECT_TRUE(table[i].ends_with("…")) << table[i];
      }
      if (table[i].find("  failed  ") != std::string::npos && c.reason_whole) {
        EXPECT_NE(table[i].find("  BAD_CACHE_KEY: 页面已过期  "), std::string::npos) << table[i];
      }
      if (c.rows == 2) {
        EXPECT_NE(table[i].find("  failed  "), std::string::npos) << table[i];
      }
    }
  }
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
         tp::history::ApplicationHistory(history_path(), settings.cookie_site_url).record({1, "7", "n", "http://x/7", true, "s"});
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

// `check` on the site as it is: every marker the program reads is there, on
// list page 1 and on an item page of each kind with its data record and
// picture; nothing is posted, recorded or saved.
TEST_F(RunProgramTest, TheCheckFindsEveryMarkerOnTheSiteAsItIs) {
  start_site({"--pages", "2", "--per-page", "12", "--mix", "1:1:1"});
  log_in_for_program();
  sim->clear_log();
  const Finished done = run_program({"check"});
  EXPECT_EQ(done.status, 0) << done.err << done.out;
  const CheckedText text = CheckedText::read(done.out);
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"list page", {"page count", "item block", "name", "copies", "applicants", "postage", "item address"}},
      {"item page, ordinary", {"cache key", "picture address", "copies", "advance", "deposit", "postage"}},
      {"item page, brand", {"cache key", "picture address", "copies", "advance", "deposit", "postage"}},
      {"item page, platinum", {"cache key", "picture address", "copies", "advance", "deposit", "postage"}},
      {"data record, ordinary", {"applicants", "passed", "remaining"}},
      {"data record, brand", {"applicants", "passed", "remaining"}},
      {"data record, platinum", {"applicants", "passed", "remaining"}},
      {"picture, ordinary", {"picture bytes"}},
      {"picture, brand", {"picture bytes"}},
      {"picture, platinum", {"picture bytes"}},
  };
  EXPECT_EQ(text.pages.size(), expected.size()) << done.out;
  for (const auto& [heading, markers] : expected) {
    SCOPED_TRACE(heading);
    ASSERT_TRUE(text.pages.contains(heading)) << done.out;
    const auto& page = text.pages.at(heading);
    std::vector<std::string> names;
    for (const auto& [name, found] : page.markers) {
      names.push_back(name);
      EXPECT_TRUE(found) << name;
    }
    EXPECT_EQ(names, markers);
    EXPECT_EQ(page.saved, "");
  }
  EXPECT_NE(done.out.find("item block        12 read"), std::string::npos) << done.out;
  EXPECT_EQ(text.last_line, "every marker found: the site's pages look as this program reads them");
  // GET only, one request per page it names, and nothing kept.
  const auto requests = sim->requests();
  EXPECT_EQ(requests.size(), expected.size());
  EXPECT_EQ(posts(), 0);
  EXPECT_FALSE(QFileInfo::exists(check_dir()));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(history_path())));
}

// The check tells each kind's postage as the detail panel reads it, a value
// whether the item's postage is free or paid, and calls neither missing.
TEST_F(RunProgramTest, TheCheckTellsPostageAsAValueOfEachKind) {
  start_site({"--pages", "1", "--per-page", "20"});
  log_in_for_program();
  // The first item of each kind on list page 1, as the check picks them.
  const site::CollectQuery query = site::query_of(cli::query_choices(cli::RunOptions{}));
  const std::string body =
      site::fetch_list_page(site::list_page_url(settings, query, 1), "Host: " + settings.list_host, {});
  std::map<std::string, std::string> postage_of;  // "item page, brand" -> its postage on the list
  std::map<std::string, std::string> address_of;  // and its address
  std::map<std::string, int> listed;              // how many of the kind page 1 lists
  for (const site::ListItem& item : site::read_list_page(site::page_text(body), site::ItemBlockReader(settings))) {
    const std::string heading = std::string("item page, ") + site::kind_name(site::item_kind(item.address));
    postage_of.try_emplace(heading, codepage::gbk_to_utf8(item.postage));
    address_of.try_emplace(heading, codepage::gbk_to_utf8(item.address));
    ++listed[heading];
  }
  // Several of a kind, so that which of them the check looks at shows.
  EXPECT_GT(listed["item page, ordinary"], 1);
  ASSERT_EQ(postage_of.size(), 3u);
  std::set<std::string> postages;
  for (const auto& [heading, postage] : postage_of) postages.insert(postage);
  ASSERT_EQ(postages, (std::set<std::string>{"免邮", "收邮"})) << "the default seed lists no paid or no free first item";

  const Finished done = run_program({"check"});
  EXPECT_EQ(done.status, 0) << done.err << done.out;
  const CheckedText text = CheckedText::read(done.out);
  for (const auto& [heading, postage] : postage_of) {
    SCOPED_TRACE(heading);
    ASSERT_TRUE(text.pages.contains(heading)) << done.out;
    const auto& lines = text.pages.at(heading).lines;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  found    postage           " + postage), lines.end()) << done.out;
    // The first listed of its kind, as the check says it looks at.
    EXPECT_EQ(text.pages.at(heading).address, address_of.at(heading));
  }
  EXPECT_EQ(text.last_line, "every marker found: the site's pages look as this program reads them");
  EXPECT_TRUE(saved_pages().empty());
}

// What the check answers when it cannot look: no session, one the site no
// longer knows, no site, a list page 1 that did not come whole. It saves
// nothing and prints no marker.
TEST_F(RunProgramTest, TheCheckWithoutSessionOrSite) {
  start_site({"--pages", "1", "--per-page", "3", "--mix", "1:1:1"});
  const std::string list_host = sim->host("list");
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {"no session", [] {}, {"check"}, 3, "log in once with trialpilot"},
      {"an error page for list page 1", [&] {
         log_in_for_program();
         sim->clear_log();
         sim->add_fault("kind=status&code=500&host=list");
       }, {"check"}, 5, "the site could not be reached: list." },
      {"list page 1 cut mid-body", [&] {
         sim->clear_faults();
         sim->add_fault("kind=reset&host=list");
       }, {"check"}, 5, "the site could not be reached: the connection to " + list_host + " broke after "},
      {"list page 1 cut after its headers", [&] {
         sim->clear_faults();
         sim->add_fault("kind=reset&after=0&host=list");
       }, {"check"}, 5, "the site could not be reached: the connection to " + list_host + " broke after 0 bytes"},
      // The sessions end on the site's side; the cookie store still has one.
      // The item pages then hold an empty key, which is no changed page.
      {"a session the site no longer knows", [&] {
         sim->reset();
         log_in_for_program();
         sim->reset();
       }, {"check"}, 3, "trialpilot-run: the site at " + settings.cookie_site_url +
                            " no longer knows the session: log in again with trialpilot, then run this again\n"},
      {"no site on that port", [] {}, {"check", "--site", "trial.localhost:1"}, 5,
       "the site could not be reached: no answer from list.trial.localhost:1"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    k.arrange();
    const Finished done = run_program(k.args, k.args.size() == 1);
    EXPECT_EQ(done.status, k.status) << done.err;
    EXPECT_NE(done.err.find(k.says), std::string::npos) << done.err;
    EXPECT_EQ(done.err.find("marker"), std::string::npos) << done.err;
    EXPECT_EQ(done.out, "");
    EXPECT_FALSE(QFileInfo::exists(check_dir()));
  }
  EXPECT_EQ(posts(), 0);
}

// A page after list page 1 that did not come whole (cut mid-body, cut after
// its headers, the connection closed without a byte): the check says which
// and why, as text and as JSON, and is no complete check: status 5.
TEST_F(RunProgramTest, TheCheckWithAPageThatDidNotComeIsNotComplete) {
  start_site({"--pages", "1", "--per-page", "3", "--mix", "1:0:0"});
  log_in_for_program();
  const std::string host = sim->host("detail");
  const std::string item_page = "/" + first_listed().id + ".html";
  const struct {
    const char* fault;
    const char* heading;
    std::string why;
  } cases[] = {
      {"kind=reset&host=detail&path=", "item page, ordinary", "the connection to " + host + " broke after "},
      {"kind=reset&after=0&host=detail&path=/data/", "data record, ordinary",
       "the connection to " + host + " broke after 0 bytes"},
      {"kind=drop&host=detail&path=/pic/", "picture, ordinary",
       "no answer from " + host + ": it closed the connection without one"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.fault);
    sim->clear_faults();
    std::string fault = k.fault;
    if (fault.ends_with("path=")) fault += item_page;
    sim->add_fault(fault);
    sim->clear_log();
    const Finished as_text = run_program({"check"});
    EXPECT_EQ(as_text.status, 5) << as_text.err << as_text.out;
    std::string heading_line;
    for (const std::string& line : lines(as_text.out)) {
      if (line.starts_with(std::string(k.heading) + "  ")) heading_line = line;
    }
    EXPECT_NE(heading_line.find("(no answer: " + k.why), std::string::npos) << as_text.out;
    EXPECT_TRUE(heading_line.ends_with(": not checked)")) << heading_line;
    ASSERT_FALSE(lines(as_text.out).empty());
    EXPECT_EQ(lines(as_text.out).back(), "a page did not come: the check is not complete");
    EXPECT_NE(as_text.err.find("the check is not complete: the " + std::string(k.heading) + " did not come (" + k.why),
              std::string::npos)
        << as_text.err;

    const Finished as_json = run_program({"check", "--json"});
    EXPECT_EQ(as_json.status, 5) << as_json.err;
    EXPECT_EQ(as_json.err, as_text.err);
    QJsonParseError error{};
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(as_json.out), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << as_json.out;
    EXPECT_EQ(object[QStringLiteral("outcome")].toString(), QStringLiteral("incomplete"));
    int not_arrived = 0;
    for (const auto& value : object[QStringLiteral("pages")].toArray()) {
      const QJsonObject page = value.toObject();
      std::string heading = page[QStringLiteral("page")].toString().toStdString();
      if (!page[QStringLiteral("kind")].isNull()) heading += ", " + page[QStringLiteral("kind")].toString().toStdString();
      const bool this_one = heading == k.heading;
      EXPECT_EQ(page[QStringLiteral("arrived")].toBool(), !this_one) << heading;
      if (!this_one) continue;
      ++not_arrived;
      EXPECT_EQ(page[QStringLiteral("http")].toInt(), 0);
      EXPECT_NE(page[QStringLiteral("failure")].toString().toStdString().find(k.why), std::string::npos)
          << as_json.out;
    }
    EXPECT_EQ(not_arrived, 1) << as_json.out;
    EXPECT_FALSE(QFileInfo::exists(check_dir()));
  }
  EXPECT_EQ(posts(), 0);
}

// A signal during the check ends it at once, as it ends a run: 128 + N,
// nothing printed or saved, no request after it.
TEST_F(RunProgramTest, ASignalStopsTheCheck) {
  start_site({"--pages", "1", "--per-page", "3", "--mix", "1:0:0"});
  log_in_for_program();
  const struct {
    int signal;
    const char* fault;     // what the check waits on when the signal comes
    std::size_t requests;  // the site has heard these by then, the last one delayed
  } cases[] = {
      {SIGINT, "kind=delay&ms=3000&host=list", 1},
      {SIGTERM, "kind=delay&ms=3000&host=detail&path=/data/", 3},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.signal);
    sim->clear_faults();
    sim->add_fault(k.fault);
    sim->clear_log();
    QProcess* p = launch({"check"});
    ASSERT_TRUE(wait_until([&] { return sim->requests().size() == k.requests; }, 30000));
    ::kill(static_cast<pid_t>(p->processId()), k.signal);
    const Finished done = finish(p);
    EXPECT_EQ(done.status, 128 + k.signal) << done.err;
    EXPECT_EQ(done.out, "");
    // Until the delayed answer would have come, and a little more.
    testing::pump(3300);
    EXPECT_EQ(sim->requests().size(), k.requests);
    EXPECT_FALSE(QFileInfo::exists(check_dir()));
  }
}

// Each change of the site's markup: the check names the marker, ends with
// status 7 and keeps the page as it came, with its address, for the member.
TEST_F(RunProgramTest, TheCheckNamesAMissingMarkerAndKeepsThePage) {
  start_site({"--pages", "2", "--per-page", "12", "--mix", "1:1:1"});
  log_in_for_program();
  const struct {
    const char* fault;
    const char* heading;  // the page that lacks it
    const char* marker;
    const char* page_holds;  // in the saved bytes: the page as the change wrote it
  } cases[] = {
      {"kind=markup&change=block&host=list", "list page", "item block", "<dd class=\"goods-item\">"},
      {"kind=markup&change=count&host=list", "list page", "page count", "合计 2 页"},
      {"kind=markup&change=cache_key&host=brand", "item page, brand", "cache key", "id='form_token'"},
      {"kind=markup&change=cache_key&host=vip", "item page, platinum", "cache key", "id='form_token'"},
      {"kind=markup&change=advance&host=detail", "item page, ordinary", "advance", "单品试用押金"},
      {"kind=markup&change=advance&host=brand", "item page, brand", "advance", "class=\"tryAdvanceMoney\""},
      {"kind=empty&host=detail&path=/data/", "data record, ordinary", "applicants", ""},
      {"kind=empty&host=detail&path=/pic/", "picture, ordinary", "picture bytes", ""},
  };
  sim->clear_log();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.fault);
    QDir(check_dir()).removeRecursively();
    sim->clear_faults();
    sim->add_fault(k.fault);
    const Finished done = run_program({"check"});
    EXPECT_EQ(done.status, 7) << done.err << done.out;
    const CheckedText text = CheckedText::read(done.out);
    ASSERT_TRUE(text.pages.contains(k.heading)) << done.out;
    const auto& page = text.pages.at(k.heading);
    EXPECT_NE(std::find(page.markers.begin(), page.markers.end(), std::pair<std::string, bool>(k.marker, false)),
              page.markers.end())
        << done.out;
    EXPECT_TRUE(text.last_line.ends_with(" missing: the site's pages no longer look as this program reads them"))
        << text.last_line;
    // Only the changed page is kept.
    std::size_t saved = 0;
    for (const auto& [heading, other] : text.pages) saved += !other.saved.empty();
    EXPECT_EQ(saved, 1u) << done.out;
    ASSERT_EQ(saved_pages().size(), 1u);
    const QString path = QDir(check_dir()).filePath(saved_pages().front());
    EXPECT_EQ(page.saved, path.toStdString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    if (*k.page_holds) {
      EXPECT_TRUE(bytes.contains(k.page_holds));
    } else {
      EXPECT_TRUE(bytes.isEmpty());
    }
    QFile address(path + QStringLiteral(".address"));
    ASSERT_TRUE(address.open(QIODevice::ReadOnly));
    EXPECT_EQ(address.readAll().toStdString(), page.address + "\n");
    // The member's session pages: the member's alone.
    for (const QString& private_file : {path, path + QStringLiteral(".address"), check_dir()}) {
      struct stat st{};
      ASSERT_EQ(::stat(QFile::encodeName(private_file).constData(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, QFileInfo(private_file).isDir() ? 0700u : 0600u) << private_file.toStdString();
    }
  }
  EXPECT_EQ(posts(), 0);
  EXPECT_EQ(sim->control("GET", "/__sim/applications").body, "");
}

// Only the newest few saved pages stay; the oldest go with their address
// files, and nothing else in the directory is touched, a member's file named
// like a date neither.
TEST_F(RunProgramTest, TheCheckKeepsOnlyTheNewestSavedPages) {
  start_site({"--pages", "1", "--per-page", "3"});
  log_in_for_program();
  ASSERT_TRUE(QDir().mkpath(check_dir()));
  const auto put = [&](const QString& name) {
    QFile f(QDir(check_dir()).filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old\n");
  };
  QStringList older;
  for (int i = 0; i < 12; ++i) {
    older << QStringLiteral("tp-check-20000101T0000%1Z-1-00-list-page.html").arg(i, 2, 10, QLatin1Char('0'));
    put(older.back());
    put(older.back() + QStringLiteral(".address"));
  }
  const QStringList members = {QStringLiteral("notes.txt"), QStringLiteral("20000101-000000-1-00-list-page.html"),
                               QStringLiteral("20000101-000000-1-00-list-page.html.address")};
  for (const QString& name : members) put(name);
  sim->add_fault("kind=markup&change=block&host=list");
  const Finished done = run_program({"check"});
  EXPECT_EQ(done.status, 7) << done.err;
  const QStringList kept = saved_pages();
  ASSERT_EQ(kept.size(), 10) << kept.join(QLatin1Char(' ')).toStdString();
  // The three oldest went, the new one is the last.
  EXPECT_EQ(kept.mid(0, 9), older.mid(3));
  EXPECT_TRUE(kept.back().endsWith(QStringLiteral("-list-page.html"))) << kept.back().toStdString();
  EXPECT_FALSE(kept.back().startsWith(QStringLiteral("tp-check-2000"))) << kept.back().toStdString();
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(QFileInfo::exists(QDir(check_dir()).filePath(older[i] + QStringLiteral(".address"))), i >= 3) << i;
  }
  for (const QString& name : members) {
    EXPECT_TRUE(QFileInfo::exists(QDir(check_dir()).filePath(name))) << name.toStdString();
  }
}

// Four checks at once, each saving three pages: each keeps every page it
// printed, though together they are more than the ten kept. The checks are
// all done before anything is looked at, so however they ran, each later
// one's pruning found the earlier ones' pages.
TEST_F(RunProgramTest, ChecksAtOnceEachKeepWhatTheyPrinted) {
  start_site({"--pages", "1", "--per-page", "9", "--mix", "1:1:1"});
  log_in_for_program();
  sim->add_fault("kind=markup&change=cache_key");
  std::vector<QProcess*> checks;
  for (int i = 0; i < 4; ++i) checks.push_back(launch({"check"}));
  std::set<std::string> printed;
  for (QProcess* check : checks) {
    const Finished done = finish(check);
    EXPECT_EQ(done.status, 7) << done.err;
    std::size_t saved = 0;
    for (const auto& [heading, page] : CheckedText::read(done.out).pages) {
      if (page.saved.empty()) continue;
      ++saved;
      printed.insert(page.saved);
    }
    EXPECT_EQ(saved, 3u) << done.out;
  }
  EXPECT_EQ(printed.size(), 12u);
  for (const std::string& path : printed) {
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(path))) << path;
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(path + ".address"))) << path;
  }
}

// A link at the check directory's place, to a directory of the member's:
// the check saves nothing and says why in one line naming the place; the
// directory behind it is left as it was, its mode too.
TEST_F(RunProgramTest, TheCheckSavesNothingThroughALink) {
  start_site({"--pages", "1", "--per-page", "3"});
  log_in_for_program();
  const QString behind = dir.filePath(QStringLiteral("photos"));
  ASSERT_TRUE(QDir().mkpath(behind));
  ASSERT_EQ(::chmod(QFile::encodeName(behind).constData(), 0755), 0);
  {
    QFile f(QDir(behind).filePath(QStringLiteral("holiday.jpg")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("member's\n");
  }
  ASSERT_TRUE(QDir().mkpath(QFileInfo(check_dir()).path()));
  ASSERT_EQ(::symlink(QFile::encodeName(behind).constData(), QFile::encodeName(check_dir()).constData()), 0);
  sim->add_fault("kind=markup&change=block&host=list");
  const Finished done = run_program({"check"});
  EXPECT_EQ(done.status, 7) << done.err;
  EXPECT_EQ(done.out.find("  saved  "), std::string::npos) << done.out;
  EXPECT_EQ(done.err, "trialpilot-run: a page could not be saved: " + check_dir().toStdString() +
                          " is a symbolic link, not a directory: no page was saved (remove the link, and the next "
                          "check makes the directory)\n");
  EXPECT_EQ(QDir(behind).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QStringLiteral("holiday.jpg")});
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(behind).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_TRUE(QFileInfo(check_dir()).isSymLink());
}

// --json says the same as the text, as one object.
TEST_F(RunProgramTest, TheChecksJsonSaysWhatItsTextSays) {
  start_site({"--pages", "1", "--per-page", "9", "--mix", "1:1:1"});
  log_in_for_program();
  sim->clear_log();
  for (const char* fault : {"", "kind=markup&change=cache_key"}) {
    SCOPED_TRACE(fault);
    sim->clear_faults();
    if (*fault) sim->add_fault(fault);
    QDir(check_dir()).removeRecursively();
    const Finished as_text = run_program({"check"});
    const Finished as_json = run_program({"check", "--json"});
    EXPECT_EQ(as_json.status, as_text.status);
    EXPECT_EQ(as_json.status, *fault ? 7 : 0);
    ASSERT_EQ(lines(as_json.out).size(), 1u) << as_json.out;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(as_json.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << as_json.out;
    ASSERT_TRUE(doc.isObject());
    const QJsonObject object = doc.object();
    EXPECT_EQ(object[QStringLiteral("outcome")].toString(), QString::fromLatin1(*fault ? "changed" : "found"));
    EXPECT_EQ(object[QStringLiteral("blocks")].toInt(), 9);
    const CheckedText text = CheckedText::read(as_text.out);
    const QJsonArray pages = object[QStringLiteral("pages")].toArray();
    ASSERT_EQ(static_cast<std::size_t>(pages.size()), text.pages.size());
    int missing = 0;
    for (const auto& value : pages) {
      const QJsonObject page = value.toObject();
      std::string heading = page[QStringLiteral("page")].toString().toStdString();
      if (!page[QStringLiteral("kind")].isNull()) heading += ", " + page[QStringLiteral("kind")].toString().toStdString();
      SCOPED_TRACE(heading);
      ASSERT_TRUE(text.pages.contains(heading));
      const auto& told = text.pages.at(heading);
      EXPECT_EQ(page[QStringLiteral("address")].toString().toStdString(), told.address);
      EXPECT_EQ(page[QStringLiteral("http")].toInt(), 200);
      std::vector<std::pair<std::string, bool>> markers;
      for (const auto& m : page[QStringLiteral("markers")].toArray()) {
        const QJsonObject marker = m.toObject();
        markers.emplace_back(marker[QStringLiteral("name")].toString().toStdString(),
                             marker[QStringLiteral("found")].toBool());
        missing += !markers.back().second;
      }
      EXPECT_EQ(markers, told.markers);
      // Each run saved its own copy; both or neither.
      EXPECT_EQ(page[QStringLiteral("saved")].isString(), !told.saved.empty());
      if (page[QStringLiteral("saved")].isString()) {
        EXPECT_NE(page[QStringLiteral("saved")].toString().toStdString(), told.saved);
        EXPECT_TRUE(QFileInfo::exists(page[QStringLiteral("saved")].toString()));
      }
    }
    EXPECT_EQ(object[QStringLiteral("missing")].toInt(), missing);
    EXPECT_EQ(missing, *fault ? 3 : 0);
  }
  EXPECT_EQ(posts(), 0);
}

// A run notices a site whose pages no longer look as it reads them, says so
// in one line and ends with status 7; a few rows that read differently are
// failures as before. The line says where to look: the check, which fetches
// the same pages, or the answer it kept, which the check never asks for.
TEST_F(RunProgramTest, ARunNoticesAChangedSite) {
  start_site({"--pages", "1", "--per-page", "3"});
  log_in_for_program();
  const site::ListItem first = first_listed();
  const std::string first_page = "/" + first.id + ".html";
  // Item pages on hosts the site's list does not name: its blocks are read,
  // and none gives an item to apply for.
  const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.conf"));
  {
    const std::string port = std::to_string(sim->port());
    QFile f(elsewhere);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString("domain = " + sim->domain() + ":" + port +
                                      "\ndetail_host = otherdetail." + sim->domain() + ":" + port +
                                      "\nbrand_host = otherbrand." + sim->domain() + ":" + port +
                                      "\nplatinum_host = othervip." + sim->domain() + ":" + port + "\n"));
  }
  const char* changed = "the site's pages no longer look as expected";
  const char* to_the_check = "; trialpilot-run check tells which marker is missing";
  const struct {
    const char* what;
    std::vector<std::string> faults;
    std::vector<std::string> args;
    int status;
    const char* says;  // on stderr; nullptr: the site is not taken as changed
    long applications;
    bool applied_before = false;  // every item applied for with success by a run before
    bool answer_kept = false;     // the line names the answer it kept, not the check
    bool own_settings = false;    // the settings from the case's --config alone, not --site
  } cases[] = {
      {"list page 1 without count and blocks",
       {"kind=markup&change=block&host=list", "kind=markup&change=count&host=list"}, {}, 7,
       "list page 1 held neither a page count nor an item block", 0},
      {"list page 1 without blocks", {"kind=markup&change=block&host=list"}, {}, 7, "list page 1 held no item block",
       0},
      {"blocks that name no item page", {}, {"--config", elsewhere.toStdString()}, 7,
       "no item block on list page 1 named an item page", 0, false, false, true},
      // Its items are applied for; the pages after it could not be known.
      {"list page 1 without a count", {"kind=markup&change=count&host=list"}, {}, 7,
       "list page 1 held no usable page count, so only its own items were read", 3},
      {"no item page with its key", {"kind=markup&change=cache_key"}, {}, 7, "no item page held its cache key", 3},
      {"answers in a new form", {"kind=markup&change=answer&host=vip&path=/detail/apply/"}, {}, 7,
       "no answer to an application said success or failure", 3, false, true},
      // The row without its key fails; the others succeed.
      {"one item page without its key", {"kind=markup&change=cache_key&path=" + first_page}, {}, 1, nullptr, 3},
      // None is ticked, so nothing tells.
      {"every row applied for before", {"kind=markup&change=cache_key"}, {}, 0, nullptr, 0, true},
      // Items were read; the member's filter kept none of them.
      {"a filter that keeps no row", {}, {"--min-copies", "1000000"}, 0, nullptr, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // A site, a history and a cache of its own for each case.
    sim->reset();
    log_in_for_program();
    QFile::remove(QString::fromStdString(history_path()));
    QDir(check_dir()).removeRecursively();
    if (k.applied_before) {
      ASSERT_EQ(run_program({"--interval", "100"}).status, 0);
    }
    for (const auto& fault : k.faults) sim->add_fault(fault);
    sim->clear_log();
    std::vector<std::string> args{"--interval", "100"};
    args.insert(args.end(), k.args.begin(), k.args.end());
    const Finished done = run_program(args, !k.own_settings);
    EXPECT_EQ(done.status, k.status) << done.err;
    EXPECT_EQ(posts(), k.applications);
    std::size_t told = 0;
    for (const std::string& line : lines(done.err)) {
      if (line.find(changed) == std::string::npos) continue;
      ++told;
      ASSERT_NE(k.says, nullptr) << line;
      EXPECT_NE(line.find(k.says), std::string::npos) << line;
      EXPECT_EQ(line.ends_with(to_the_check), !k.answer_kept) << line;
      if (!k.answer_kept) continue;
      // The first answer as it came, kept where the check keeps its pages.
      const std::string kept_as = "; the first of them is kept in ";
      const std::size_t at = line.find(kept_as);
      ASSERT_NE(at, std::string::npos) << line;
      const std::size_t from = at + kept_as.size();
      const std::string path = line.substr(from, line.find(" (its address in ", from) - from);
      ASSERT_EQ(saved_pages().size(), 1u);
      EXPECT_EQ(path, QDir(check_dir()).filePath(saved_pages().front()).toStdString());
      EXPECT_TRUE(path.ends_with("-apply-answer.js")) << path;
      QFile answer(QString::fromStdString(path));
      ASSERT_TRUE(answer.open(QIODevice::ReadOnly));
      EXPECT_TRUE(answer.readAll().contains("\"result\":\"ok\"")) << path;
      QFile address(QString::fromStdString(path + ".address"));
      ASSERT_TRUE(address.open(QIODevice::ReadOnly));
      EXPECT_TRUE(address.readAll().startsWith(QByteArray::fromStdString("http://" + settings.platinum_host +
                                                                         "/detail/apply/")));
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(told, k.says ? 1u : 0u) << done.err;
    if (!k.answer_kept) {
      EXPECT_TRUE(saved_pages().isEmpty()) << saved_pages().join(QLatin1Char(' ')).toStdString();
    }
  }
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
    bool replaces_last = false;  // it takes the place of the last notice shown
  };
  const std::string unreachable =
      "the site could not be reached: no answer from list.trial.localhost:1: the connection was refused or could "
      "not be made; check the network and the site's address (--site, or site.conf)\n0 collected, 0 applied for before, 0 succeeded, 0 failed";
  const Case cases[] = {
      {"not logged in", [] {}, {"--notify"}, on_bus, 3, "Not logged in",
       "not logged in at " + site + ": log in once with trialpilot, then run this again", "y 2"},
      {"a success", [&] { log_in_for_program(); }, {"--interval", "100", "--notify"}, on_bus, 0, "The run is done",
       "2 collected, 0 applied for before, 2 succeeded, 0 failed", "y 1"},
      {"not asked for", [] {}, {"--interval", "100", "--again"}, on_bus, 1, nullptr, "", ""},
      // A dry run is read by the one who asked for it.
      {"a dry run", [] {}, {"--interval", "100", "--again", "--notify", "--dry-run"}, on_bus, 0, nullptr, "", ""},
      {"asked for, then not", [] {}, {"--notify", "--interval", "100", "--again", "--no-notify"}, on_bus, 1, nullptr,
       "", ""},
      // The site refuses a second application: none went through.
      {"every application refused", [] {}, {"--no-notify", "--interval", "100", "--again", "--notify"}, on_bus, 1,
       "Every application failed", "every application failed: ", "y 2"},
      {"refused again", [] {}, {"--interval", "100", "--again", "--notify"}, on_bus, 1, "Every application failed",
       "every application failed: ", "y 2", true, true},
      {"an unreachable site", [] {}, {"--notify", "--site", "trial.localhost:1"}, on_bus, 5,
       "The site could not be reached", unreachable, "y 2", false},
      // The timer tries again: one notice of it, not one a try.
      {"the timer's next try", [] {}, {"--notify", "--site", "trial.localhost:1"}, on_bus, 5,
       "The site could not be reached", unreachable, "y 2", false, true},
      {"and the one after", [] {}, {"--notify", "--site", "trial.localhost:1"}, on_bus, 5,
       "The site could not be reached", unreachable, "y 2", false, true},
      {"a success after it", [] {}, {"--interval", "100", "--notify"}, on_bus, 0, "The run is done",
       "2 collected, 2 applied for before, 0 succeeded, 0 failed", "y 1"},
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
    // The service's ids count from 1, one a notice: the last notice's is
    // the number of notices before this one.
    EXPECT_EQ(call[QStringLiteral("replaces_id")].toInt(), k.replaces_last ? static_cast<int>(calls.size()) - 1 : 0);
    EXPECT_TRUE(call[QStringLiteral("actions")].toArray().isEmpty());
  }
  // The last notice is kept for the member alone.
  struct stat kept {};
  ASSERT_EQ(::lstat(QFile::encodeName(runtime_dir() + QStringLiteral("/trialpilot-run.notice")).constData(), &kept), 0);
  EXPECT_TRUE(S_ISREG(kept.st_mode));
  EXPECT_EQ(kept.st_mode & 0777, 0600u);
}

// A desktop without a notification service or without a bus, or one that
// stops answering at any step of the notice (the connection and its
// authentication, the question of what the service shows, the notice
// itself): the run ends as it would without --notify, with its own status
// and lines and not a word about the notice.
TEST_F(RunProgramTest, WithoutAServiceTheRunEndsAsItWould) {
  start_site({"--pages", "1", "--per-page", "2"});
  PrivateBus bus;
  SilentBus silent_bus;
  PrivateBus unanswered_bus;
  NoticeStandIn unanswered(unanswered_bus, NoticeStandIn::Silent::at_capabilities);
  PrivateBus hanging_bus;
  NoticeStandIn hanging(hanging_bus, NoticeStandIn::Silent::at_call);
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
    // How often the step the notice is left waiting at has been reached;
    // none where nothing waits.
    std::function<std::size_t()> waiting_at = {};
  } cases[] = {
      {"a bus with no service on it", address(bus.address())},
      {"an address with no bus behind it",
       address(QStringLiteral("unix:path=") + runtime.filePath(QStringLiteral("none")))},
      {"no address and no bus at the user's place", environment([&](QProcessEnvironment& env) {
         env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
         env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
       })},
      {"a bus that takes the connection and never says a word", address(silent_bus.address()),
       [&] { return silent_bus.taken(); }},
      {"a service that never says what it shows", address(unanswered_bus.address()),
       [&] { return unanswered.capability_questions(); }},
      {"a service that never answers the notice", address(hanging_bus.address()),
       [&] { return hanging.calls().size(); }},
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
      const std::size_t reached = k.waiting_at ? k.waiting_at() : 0;
      std::vector<std::string> notify_args = args;
      notify_args.push_back("--notify");
      // Generous for a notice bounded to two seconds in all; a bus that
      // never answers the connection once kept the run for ever.
      const Finished done = finish(launch(notify_args, false, k.prepare), 20000);
      EXPECT_EQ(done.status, plain.status);
      EXPECT_EQ(done.out, plain.out);
      EXPECT_EQ(done.err, plain.err);
      // The notice got as far as the step that never answered: the stand-in
      // says so on a pipe of its own, which may come after the run's end.
      if (k.waiting_at) {
        EXPECT_TRUE(wait_until([&] { return k.waiting_at() > reached; }, 20000));
      }
    }
  }
}

// A run and its check send the same requests to an https site as to an
// http one of the same seed, apart from the scheme.
TEST_F(RunProgramTest, OverHttpsTheRequestsAreThoseOverHttp) {
  const trialsim::testing::TestPki pki = trialsim::testing::make_test_pki(dir.path().toStdString());
  ca_file = pki.ca;
  const auto steps = [this](const std::string& scheme) {
    log_in_for_program();
    const long before = last_seq();
    const std::string site = scheme + sim->domain() + ":" + std::to_string(sim->port());
    const std::string ca = dir.filePath(QStringLiteral("ca.conf")).toStdString();
    const Finished run = run_program({"--interval", "100", "--again", "--site", site, "--config", ca}, false);
    EXPECT_EQ(run.status, 0) << run.err;
    const Finished check = run_program({"check", "--site", site, "--config", ca}, false);
    EXPECT_EQ(check.status, 0) << check.err;
    std::vector<std::string> out;
    for (const LoggedRequest& r : requests_since(before)) out.push_back(masked_request(r, sim->port()));
    return out;
  };
  QFile conf(dir.filePath(QStringLiteral("ca.conf")));
  ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
  conf.write(QByteArray::fromStdString("ca_file = " + pki.ca + "\n"));
  conf.close();

  start_site({"--pages", "1", "--per-page", "4", "--seed", "5"});
  const std::vector<std::string> plain = steps("");
  TearDown();
  start_site({"--pages", "1", "--per-page", "4", "--seed", "5", "--tls", pki.good.cert, pki.good.key});
  const std::vector<std::string> secure = steps("https://");
  ASSERT_EQ(secure.size(), plain.size());
  ASSERT_GT(plain.size(), 8u);
  for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(secure[i], plain[i]) << "request " << i;
}

// trialpilot-run on a site served over https: the settings' scheme from
// --site, the test authority from the settings file's ca_file, and what a
// member reads when the certificate or the scheme is wrong.
TEST_F(RunProgramTest, OverHttps) {
  const trialsim::testing::TestPki pki = trialsim::testing::make_test_pki(dir.path().toStdString());
  ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("config/TrialPilot"))));
  QFile conf(dir.filePath(QStringLiteral("config/TrialPilot/site.conf")));
  ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
  conf.write(QByteArray::fromStdString("ca_file = " + pki.ca + "\n"));
  conf.close();
  const auto site_of = [this](const char* scheme) {
    return std::vector<std::string>{"--site", std::string(scheme) + sim->domain() + ":" + std::to_string(sim->port())};
  };
  const auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };

  ca_file = pki.ca;
  start_site({"--tls", pki.good.cert, pki.good.key, "--pages", "1", "--per-page", "4"});
  log_in_for_program();
  const Finished run = run_program(with({"--interval", "100"}, site_of("https://")), false);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("4 collected, 0 applied for before, 4 succeeded, 0 failed"), std::string::npos) << run.err;
  const Finished check = run_program(with({"check"}, site_of("https://")), false);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  const Finished listed = run_program(with({"history"}, site_of("https://")), false);
  EXPECT_EQ(lines(listed.out).size(), 5u) << listed.out;
  for (const auto& r : sim->requests()) EXPECT_TRUE(r.tls) << r.request_line();

  // An http site that moved: the run and the check say so, the session's
  // cookies stay off plain http, and no application is turned into a GET.
  ASSERT_EQ(sim->control("POST", "/__sim/faults?kind=to_https").status, 200);
  const Finished moved = run_program(with({"--interval", "100", "--again"}, site_of("")), false);
  EXPECT_NE(moved.err.find("the site moved to https: set scheme = https (site.conf) or --site https://" +
                           sim->domain() + ":" + std::to_string(sim->port())),
            std::string::npos)
      << moved.err;
  EXPECT_NE(moved.out.find("the site redirected the application to https://"), std::string::npos) << moved.out;
  // Each application went out once, over http, and was answered by the move.
  int plain_posts = 0;
  for (const auto& r : sim->requests()) {
    if (r.tls || r.method() != "POST") continue;
    ++plain_posts;
    EXPECT_TRUE(r.target().starts_with("/detail/apply/")) << r.request_line();
  }
  EXPECT_EQ(plain_posts, 4);
  const Finished moved_check = run_program(with({"check"}, site_of("")), false);
  EXPECT_NE(moved_check.err.find("the site moved to https"), std::string::npos) << moved_check.err;
  TearDown();

  // A certificate not to trust: status 5 with the host and why, and nothing
  // asked of the site.
  start_site({"--tls", pki.expired.cert, pki.expired.key});
  for (const char* command : {"run", "check"}) {
    SCOPED_TRACE(command);
    const Finished refused = run_program(with({command}, site_of("https://")), false);
    EXPECT_EQ(refused.status, 5);
    EXPECT_NE(refused.err.find("the site could not be reached: the certificate of list." + sim->domain() + ":" +
                               std::to_string(sim->port()) + " has expired; nothing was sent to it"),
              std::string::npos)
        << refused.err;
  }
  EXPECT_TRUE(sim->requests().empty());
}

}  // namespace
}  // namespace tp::testing
