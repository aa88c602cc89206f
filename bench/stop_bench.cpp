// How long a stop takes to end a request in each state it can be in: name
// resolution, connection, TLS handshake, an unanswered request, and a pause
// between rows. Measured from request_stop() to the worker's return.
//
// Resolution: this program stands in for getaddrinfo (the dynamic linker
// binds libcurl's resolver thread to it) and keeps names under
// ".slow.invalid" waiting for 3 s, as a silent DNS server would; every other
// name goes to the real resolver.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "transport/curl_transport.h"
#include "transport/http_transport.h"
#include "platform/run.h"

namespace {
std::atomic<int> slow_lookups{0};
}

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
  using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  const std::size_t n = node ? std::strlen(node) : 0;
  constexpr std::string_view slow = ".slow.invalid";
  if (n >= slow.size() && std::string_view(node + n - slow.size()) == slow) {
    slow_lookups.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return EAI_NONAME;
  }
  return real(node, service, hints, res);
}

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A loopback listener. `accepting`: takes connections and never writes (a
// silent server); otherwise never accepts, and its full queue leaves further
// connections unanswered in the middle of their handshake.
class Listener {
 public:
  explicit Listener(bool accepting) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, accepting ? 64 : 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (accepting) {
      thread_ = std::thread([this] {
        for (;;) {
          const int c = ::accept(fd_, nullptr, nullptr);
          if (c < 0) return;
          held_.push_back(c);
        }
      });
    } else {
      for (int i = 0; i < 8; ++i) {  // fills the accept queue
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        held_.push_back(c);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~Listener() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
    for (int c : held_) ::close(c);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<int> held_;
};

struct Figures {
  double median = 0, worst = 0;
  int ended_early = 0;  // requests that ended before the stop: the state was not reached
};

// Starts `work` on a thread, stops it after `settle`, and times the return.
Figures measure(const std::function<void(tp::platform::Run&)>& work, std::chrono::milliseconds settle,
                int rounds = 20) {
  std::vector<double> times;
  Figures f;
  for (int i = 0; i < rounds; ++i) {
    tp::platform::Run run;
    std::atomic<bool> returned{false};
    Clock::time_point returned_at{};
    std::thread worker([&] {
      work(run);
      returned_at = Clock::now();
      returned = true;
    });
    std::this_thread::sleep_for(settle);
    if (returned.load()) ++f.ended_early;
    const auto stopped_at = Clock::now();
    run.request_stop();
    worker.join();
    times.push_back(ms(returned_at - stopped_at));
  }
  std::sort(times.begin(), times.end());
  f.median = times[times.size() / 2];
  f.worst = times.back();
  return f;
}

std::function<void(tp::platform::Run&)> request_to(bool secure, std::string host, int port) {
  return [=](tp::platform::Run& run) {
    tp::platform::HttpRequest r;
    r.verb = "GET";
    r.secure = secure;
    r.host = host;
    r.port = port;
    r.url = std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + "/";
    r.header_text = "Host: " + host;
    r.user_agent = "stop-bench";
    r.use_cookie_store = false;
    r.stop = run.token();
    (void)tp::platform::curl_transport().perform(r);
  };
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  tp::platform::install_curl_transport();
  Listener silent(true);
  Listener full(false);
  const auto settle = std::chrono::milliseconds(150);

  struct State {
    const char* name;
    std::function<void(tp::platform::Run&)> work;
  } states[] = {
      {"name resolution", request_to(false, "never.slow.invalid", 80)},
      {"connection", request_to(false, "127.0.0.1", full.port())},
      {"TLS handshake", request_to(true, "127.0.0.1", silent.port())},
      {"answer that never comes", request_to(false, "127.0.0.1", silent.port())},
      {"pause between rows", [](tp::platform::Run& run) { run.wait_for(std::chrono::seconds(30)); }},
  };
  bool all_reached = true;
  for (const State& s : states) {
    const Figures f = measure(s.work, settle);
    std::printf("stop during %-24s median %.3f ms, worst %.3f ms (target < 5)%s\n", s.name, f.median, f.worst,
                f.ended_early ? "  [ended before the stop in some rounds]" : "");
    all_reached = all_reached && f.ended_early == 0;
  }
  std::printf("slow lookups started: %d (each of the 20 rounds should start one)\n", slow_lookups.load());
  // The resolver threads left behind finish on their own within 3 s.
  return all_reached && slow_lookups.load() >= 20 ? 0 : 1;
}
