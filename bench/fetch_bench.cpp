// 1,000 sequential GETs of a ~50 KB list page from the simulator, through
// fetch_page and through one curl process fetching the same addresses, in the
// same run. Prints both times and their ratio (target: at most 1.3).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "transport/curl_transport.h"
#include "testing/sim_process.h"
#include "web/page_request.h"

// posix_spawnp takes the child's environment as an argument. Passing this one lets curl inherit
// the benchmark's own.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRequests = 1000;

// The member order matters: host_line is initialised from sim, so sim must be declared before it.
// The constructor body then writes the same addresses for both contestants, as a vector and as a
// curl config file.
struct Setup {
  trialsim::testing::SimProcess sim{{"--pages", "5", "--per-page", "50"}};
  std::vector<std::string> urls;
  std::string host_line = "Host: " + sim.host("list");
  std::string config_path;
  std::size_t page_bytes = 0;

  Setup() {
    // i % 5 + 1 runs through pages 1 to 5 again and again, so each page is fetched 200 times.
    for (int i = 0; i < kRequests; ++i) {
      urls.push_back(sim.url("list", "/list-" + std::to_string(i % 5 + 1) +
                                         ".html?type=1&posfree=0&try_order=0&cate=0&sort=desc&keyword="));
    }
    char path[] = "/tmp/tp_fetch_bench_XXXXXX";
    // mkstemp creates the file and puts its final name into path. The descriptor is closed at once
    // because the stream opens the file again by name. That stream closes at the end of the
    // constructor, so the text is complete on disk before curl reads it.
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    config_path = path;
    std::ofstream config(config_path);
    for (const std::string& url : urls) config << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
  }
  ~Setup() { std::remove(config_path.c_str()); }
};

// Built on first use and shared by both benchmarks and main, so one simulator serves them all.
// Each benchmark calls it before its timed loop, which keeps the start-up out of the figures.
Setup& setup() {
  static Setup s;
  return s;
}

std::vector<double> fetch_ms, curl_ms;

// Takes a copy, so sorting leaves the caller's order alone. Five values give the third smallest,
// and an empty vector gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_FetchPage1000(benchmark::State& state) {
  Setup& s = setup();
  tp::platform::install_curl_transport();
  // This untimed fetch also sets the page size that the check below and the final report use.
  s.page_bytes = tp::web::fetch_page(tp::web::get(s.urls[0], {}, s.host_line)).body.size();  // warm up
  for (auto _ : state) {
    const auto start = Clock::now();
    std::size_t bytes = 0;
    for (const std::string& url : s.urls)
      bytes += tp::web::fetch_page(tp::web::get(url, {}, s.host_line)).body.size();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    fetch_ms.push_back(ms);
    state.SetIterationTime(ms / 1000);
    // A rough check that real pages came back. For a page of 50,000 bytes, 1,000 answers must
    // reach 25,000,000 bytes in total.
    if (bytes < s.page_bytes * kRequests / 2) state.SkipWithError("short answers");
  }
  state.counters["page_bytes"] = static_cast<double>(s.page_bytes);
}

void BM_CurlProcess1000(benchmark::State& state) {
  Setup& s = setup();
  // The argument array needs writable char pointers, hence the local copy and the char arrays.
  // They must stay alive until the last spawn.
  std::string config = s.config_path;
  char arg0[] = "curl", arg1[] = "-s", arg2[] = "-K";
  char* argv[] = {arg0, arg1, arg2, config.data(), nullptr};
  for (auto _ : state) {
    const auto start = Clock::now();
    pid_t pid = 0;
    int status = -1;
    // The order of the tests matters: the child is waited for only if it was started, and its exit
    // code is read only if it ended normally. The measured time covers curl's start and exit as
    // well as its transfers.
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    curl_ms.push_back(ms);
    state.SetIterationTime(ms / 1000);
  }
}

// Manual time makes the library report what SetIterationTime was given. Five iterations put five
// values into each vector for the medians.
BENCHMARK(BM_FetchPage1000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlProcess1000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A benchmark filter on the command line can leave one of the vectors empty. There is then no
  // ratio to print.
  if (!fetch_ms.empty() && !curl_ms.empty()) {
    const double f = median(fetch_ms), c = median(curl_ms);
    std::printf("\n%d GETs of a %zu-byte page, median of %zu runs:\n", kRequests, setup().page_bytes,
                fetch_ms.size());
    std::printf(
        "  fetch_page    %8.1f ms\n  curl process  %8.1f ms\n  ratio         %8.2f (target <= 1.30)\n", f, c,
        f / c);
  }
  return 0;
}
