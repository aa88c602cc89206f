// trialpilot-run collecting 400 rows and applying for all of them at the
// shortest interval it takes, against one curl process making the same
// requests without the pauses; and the program's peak resident memory.
#include <QDateTime>
#include <QNetworkCookie>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <sstream>

#include "bench_window.h"
#include "support/session_in_store.h"
#include "site/account_login.h"
#include "web/cookies.h"
#include "codepage/gbk_literal.h"
#include "web/text/text_ops.h"

extern char** environ;

namespace {

using tp::bench::Clock;
using tp::bench::ms;

struct Child {
  double took_ms = 0;
  long peak_kb = 0;
  int status = -1;
};

// Runs the program to its end; its time from start to exit and its peak
// resident set.
Child run_program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Child child;
  const auto begin = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return child;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  child.took_ms = ms(Clock::now() - begin);
  child.peak_kb = usage.ru_maxrss;
  child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// The requests as the site logged them, for one curl process.
std::string curl_config(const std::vector<trialsim::testing::LoggedRequest>& requests) {
  std::ostringstream out;
  for (const auto& r : requests) {
    if (out.tellp() > 0) out << "next\n";
    out << "output = \"/dev/null\"\nurl = \"http://" << r.header("Host") << r.target() << "\"\n";
    for (const char* name : {"Host", "Accept", "Referer", "Accept-Language", "Content-Type", "Cookie", "User-Agent"}) {
      if (const std::string value = r.header(name); !value.empty()) out << "header = \"" << name << ": " << value << "\"\n";
    }
    if (r.method() == "POST") out << "data = \"" << r.body() << "\"\n";
  }
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int pages = 10;
  constexpr int per_page = 40;
  QCoreApplication app(argc, argv);
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  trialsim::testing::SimProcess sim({"--pages", std::to_string(pages), "--per-page", std::to_string(per_page)});
  const std::string domain = sim.domain() + ":" + std::to_string(sim.port());
  const auto settings = tp::site::Settings::for_domain(domain);
  tp::platform::install_curl_transport();
  const QString data_dir = home.filePath(QStringLiteral("data/TrialPilot"));
  const std::string history = (data_dir + QStringLiteral("/history.sqlite3")).toStdString();

  std::vector<double> program_ms, curl_ms;
  long peak_kb = 0;
  int applied = 0;
  for (int round = 0; round < 3; ++round) {
    // A fresh site, a fresh login in the store, an empty history.
    sim.reset();
    tp::web::session_cookies().set("");
    tp::site::post_login(tp::codepage::gbk("demo"), tp::codepage::gbk("demo"), settings);
    {
      tp::platform::qt::PersistentCookieStore store(data_dir + QStringLiteral("/cookies"));
      tp::testing::put_session_in_store(store, tp::web::session_cookies().copy_for(true), sim.domain());
    }
    std::remove(history.c_str());
    sim.clear_log();
    const Child run =
        run_program({TP_RUN_PROGRAM, "--site", domain, "--interval", std::to_string(tp::site::min_interval_ms)});
    const auto requests = sim.requests();
    applied = static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                             [](const auto& r) { return r.method() == "POST"; }));
    // The pauses asked for are the member's, not the program's cost.
    program_ms.push_back(run.took_ms - applied * static_cast<double>(tp::site::min_interval_ms));
    peak_kb = std::max(peak_kb, run.peak_kb);
    if (run.status != 0) std::fprintf(stderr, "trialpilot-run exited with %d\n", run.status);

    sim.reset();
    curl_ms.push_back(tp::bench::curl_process_ms(curl_config(requests)));
  }
  std::sort(program_ms.begin(), program_ms.end());
  std::sort(curl_ms.begin(), curl_ms.end());
  const double program = program_ms[1], curl = curl_ms[1];
  std::printf("applications made:            %d (expected %d)\n", applied, pages * per_page);
  std::printf("trialpilot-run, start to end less its %d pauses of %d ms: median %.1f ms of 3\n", applied,
              tp::site::min_interval_ms, program);
  std::printf("curl process, same requests:  median %.1f ms of 3\n", curl);
  // A timed wait ends a little after its time; that overshoot stays in the
  // program's figure, so the ratio has no target.
  std::printf("ratio trialpilot-run / curl:  %.2f (pause overshoot included)\n", program / curl);
  std::printf("beyond the pauses, per application: %.2f ms\n", program / std::max(applied, 1));
  std::printf("peak resident memory:         %.1f MB (target <= 30)\n", static_cast<double>(peak_kb) / 1024.0);
  return applied == pages * per_page ? 0 : 1;
}
