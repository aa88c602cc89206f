// 1,000 answers that each set lasting cookies (the site's script login,
// which opens a new session every time), fetched through the page request
// with the per-user cookie store installed against without any store.
// Target: at most 1.2 times the time without the store.
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/cookie_store.h"
#include "platform/curl/curl_transport.h"
#include "platform/qt/persistent_cookie_store.h"
#include "testing/sim_process.h"
#include "web/page_request.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kAnswers = 1000;

double run(const std::string& url) {
  const auto begin = Clock::now();
  for (int i = 0; i < kAnswers; ++i) {
    (void)tp::web::fetch_page(url + tp::web::timestamp_text(false), 1,
                              "username=demo&password=demo&vcode=&remember=1&to=");
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

}  // namespace

int main() {
  trialsim::testing::SimProcess sim({"--pages", "1", "--per-page", "1"});
  tp::platform::install_curl_transport();
  const std::string url = sim.url("login", "/check/?_");
  QTemporaryDir dir;
  tp::platform::qt::PersistentCookieStore store(dir.filePath(QStringLiteral("cookies")));

  double with = 1e300, without = 1e300;
  for (int round = 0; round < 3; ++round) {
    tp::platform::set_system_cookie_store(nullptr);
    without = std::min(without, run(url));
    tp::platform::set_system_cookie_store(&store);
    with = std::min(with, run(url));
    sim.clear_log();
  }
  tp::platform::set_system_cookie_store(nullptr);
  const bool saved = store.cookies_for_url(sim.url("www", "/"), true).find("trial_sid=") != std::string::npos;
  std::printf("%d answers setting cookies, without a store: %.1f ms\n", kAnswers, without);
  std::printf("%d answers setting cookies, with the store:  %.1f ms\n", kAnswers, with);
  std::printf("ratio with / without:                        %.2f (target <= 1.2)\n", with / without);
  return saved ? 0 : 1;
}
