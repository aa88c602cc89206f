// trialpilot-run as a member's timer starts it, against the simulator beside
// the main window: the fixture its tests share.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/run_options.h"
#include "codepage/gbk_literal.h"
#include "gui/sim_window.h"
#include "history/application_history.h"
#include "shell/site_hooks.h"
#include "site/account_login.h"
#include "site/collect.h"
#include "site/list_page.h"
#include "support/session_in_store.h"
#include "toolkit/persistent_cookie_store.h"

namespace tp::testing {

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
  QString runtime_dir() const { return dir.filePath(QStringLiteral("runtime")); }
  std::string history_path() const { return (data_dir() + QStringLiteral("/history.sqlite3")).toStdString(); }

  // The member's login as the login window leaves it: the site's cookies in
  // a cookie store, here the one in `file`.
  void log_in_to(platform::qt::PersistentCookieStore& store) {
    web::session_cookies().set("");
    ASSERT_EQ(site::post_login("demo", "demo", settings), codepage::gbk("登陆成功"));
    put_session_in_store(store, web::session_cookies().copy_for(true), sim->domain());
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
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    // The member's runtime directory, where the last notice is kept, and
    // where a session bus would be: the test's own, so the desktop running
    // the tests hears nothing.
    EXPECT_TRUE(QDir().mkpath(runtime_dir()));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir());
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
  std::vector<tp::history::ApplicationRecord> history() { return tp::history::ApplicationHistory(history_path()).all(); }
  // The program with its standard output (and error) on a pseudo-terminal
  // of `columns` columns (0: one that tells none), as a member runs it by
  // hand; $COLUMNS as given, or unset. Output lines as the program wrote them.
  Finished run_on_terminal(const std::vector<std::string>& args, unsigned short columns,
                           const char* columns_variable) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    env.remove(QStringLiteral("COLUMNS"));
    if (columns_variable) env.insert(QStringLiteral("COLUMNS"), QString::fromLatin1(columns_variable));
    // Made before the fork: the child only execs.
    std::vector<std::string> texts = {TP_RUN_PROGRAM};
    texts.insert(texts.end(), args.begin(), args.end());
    const std::size_t first_variable = texts.size();
    for (const QString& entry : env.toStringList()) texts.push_back(entry.toStdString());
    std::vector<char*> argv, envp;
    for (std::size_t i = 0; i < texts.size(); ++i) (i < first_variable ? argv : envp).push_back(texts[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    winsize size{};
    size.ws_col = columns;
    size.ws_row = columns ? 24 : 0;
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
    if (child == 0) {
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    Finished done;
    if (child < 0) {
      ADD_FAILURE() << "forkpty: " << std::strerror(errno);
      return done;
    }
    // Read to the end: the terminal reports an error once the child is gone.
    for (;;) {
      pollfd ready{terminal, POLLIN, 0};
      if (poll(&ready, 1, 60000) <= 0) {
        ADD_FAILURE() << "no output for a minute";
        kill(child, SIGKILL);
        break;
      }
      char buffer[4096];
      const ssize_t n = read(terminal, buffer, sizeof buffer);
      if (n <= 0) break;
      done.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    done.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The terminal turns each line end into "\r\n".
    std::erase(done.out, '\r');
    return done;
  }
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

  // Where the check keeps the pages it found changed, and the pages there
  // (not their address files), oldest first.
  QString check_dir() const { return dir.filePath(QStringLiteral("cache/TrialPilot/check")); }
  QStringList saved_pages() const {
    QStringList pages = QDir(check_dir()).entryList(QDir::Files, QDir::Name);
    pages.removeIf([](const QString& name) {
      return !name.startsWith(QStringLiteral("tp-check-")) || name.endsWith(QStringLiteral(".address"));
    });
    return pages;
  }
  // The first item list page 1 lists as a run starts.
  site::ListItem first_listed() {
    const site::CollectQuery query = site::query_of(cli::query_choices(cli::RunOptions{}));
    const std::string body =
        site::fetch_list_page(site::list_page_url(settings, query, 1), "Host: " + settings.list_host, {});
    const auto items = site::read_list_page(site::page_text(body), site::ItemBlockReader(settings));
    EXPECT_FALSE(items.empty());
    return items.empty() ? site::ListItem{} : items.front();
  }
};

}  // namespace tp::testing
