// 1,000 answers that each set lasting cookies (the site's script login,
// which opens a new session every time), fetched through the page request
// with the per-user cookie store installed against without any store.
// Target: at most 1.2 times the time without the store.
//
// One answer takes a fraction of a millisecond on loopback, so the wall time
// of a batch swings with whatever else the machine runs. The batches with and
// without the store alternate, and the figure is the median of the ratios of
// neighbouring batches; the calling thread's CPU time is shown beside it, as
// it does not depend on the load.
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "transport/cookie_store.h"
#include "transport/curl_transport.h"
#include "toolkit/persistent_cookie_store.h"
#include "testing/sim_process.h"
#include "web/page_request.h"
#include "web/text/clock_text.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kAnswers = 1000;
constexpr int kRounds = 7;

struct Times {
  double wall_ms = 0;
  double cpu_ms = 0;
};

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

Times run(const std::string& url) {
  const double cpu = thread_cpu_ms();
  const auto begin = Clock::now();
  for (int i = 0; i < kAnswers; ++i) {
    (void)tp::web::fetch_page(
        tp::web::post(url + tp::web::timestamp_text(false), "username=demo&password=demo&vcode=&remember=1&to="));
  }
  return {std::chrono::duration<double, std::milli>(Clock::now() - begin).count(), thread_cpu_ms() - cpu};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  trialsim::testing::SimProcess sim({"--pages", "1", "--per-page", "1"});
  tp::platform::install_curl_transport();
  const std::string url = sim.url("login", "/check/?_");
  QTemporaryDir dir;
  tp::platform::qt::PersistentCookieStore store(dir.filePath(QStringLiteral("cookies")));

  // A warm-up batch of each kind: connections, the sim's first sessions.
  run(url);
  tp::platform::set_system_cookie_store(&store);
  run(url);

  std::vector<double> ratios, wall_without, wall_with, cpu_without, cpu_with;
  for (int round = 0; round < kRounds; ++round) {
    // Alternate which kind goes first so a drift in load favours neither.
    Times without, with;
    if (round % 2 == 0) {
      tp::platform::set_system_cookie_store(nullptr);
      without = run(url);
      tp::platform::set_system_cookie_store(&store);
      with = run(url);
    } else {
      tp::platform::set_system_cookie_store(&store);
      with = run(url);
      tp::platform::set_system_cookie_store(nullptr);
      without = run(url);
    }
    ratios.push_back(with.wall_ms / without.wall_ms);
    wall_without.push_back(without.wall_ms);
    wall_with.push_back(with.wall_ms);
    cpu_without.push_back(without.cpu_ms);
    cpu_with.push_back(with.cpu_ms);
    sim.clear_log();
  }
  tp::platform::set_system_cookie_store(nullptr);
  store.flush();
  const bool saved = store.cookies_for_url(sim.url("www", "/"), true).find("trial_sid=") != std::string::npos;
  std::printf("%d answers setting cookies, %d rounds, medians:\n", kAnswers, kRounds);
  std::printf("  without a store: %.1f ms wall, %.1f ms CPU of the calling thread\n", median(wall_without),
              median(cpu_without));
  std::printf("  with the store:  %.1f ms wall, %.1f ms CPU of the calling thread\n", median(wall_with),
              median(cpu_with));
  std::printf("ratio with / without, median of the rounds: %.2f (target <= 1.2)\n", median(ratios));
  std::printf("ratio of the best rounds:                   %.2f\n",
              *std::min_element(wall_with.begin(), wall_with.end()) /
                  *std::min_element(wall_without.begin(), wall_without.end()));
  std::printf("CPU ratio with / without:                   %.2f\n", median(cpu_with) / median(cpu_without));
  return saved ? 0 : 1;
}
