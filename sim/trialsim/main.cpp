// trialsim: the trial site on loopback, for tests, benchmarks and the demo.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>

#include "trialsim/options.h"
#include "trialsim/site.h"
#include "trialsim/tls_context.h"

int main(int argc, char** argv) {
  using namespace trialsim;
  auto parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "trialsim: %s\n%s", error->c_str(), usage().c_str());
    return 2;
  }
  Options options = std::get<Options>(std::move(parsed));
  if (options.help) {
    std::fputs(usage().c_str(), stdout);
    return 0;
  }

  // Signals are taken by sigwait below, so every thread must block them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A parent that died between the spawn and now has left us to another
  // one already: compare with the PID it gave, not the one we find.
  const pid_t parent = options.parent_pid != 0 ? static_cast<pid_t>(options.parent_pid) : getppid();
  if (options.watch_parent && getppid() != parent) return 0;

  std::shared_ptr<const TlsContext> tls;
  if (!options.tls_cert.empty()) {
    auto loaded = TlsContext::load(options.tls_cert, options.tls_key);
    if (auto* error = std::get_if<std::string>(&loaded)) {
      std::fprintf(stderr, "trialsim: --tls: %s\n", error->c_str());
      return 2;
    }
    tls = std::get<std::shared_ptr<const TlsContext>>(std::move(loaded));
  }

  std::unique_ptr<Site> site;
  bool verbose = options.verbose;
  HttpServer server(
      [&site, verbose](Request& request) {
        if (verbose) {
          std::fprintf(stderr, "trialsim: %s %s %s\n", request.host_name().c_str(),
                       request.method.c_str(), request.target.c_str());
        }
        return site->handle(request);
      },
      [&site](long conn, bool over_tls, std::string_view raw) {
        site->refused(conn, over_tls, raw);
      });
  if (tls) {
    server.use_tls(tls, [&site, verbose](long conn, TlsEvent event, const std::string& why) {
      if (verbose && event == TlsEvent::failed_handshake) {
        std::fprintf(stderr, "trialsim: connection %ld: TLS handshake failed: %s\n", conn,
                     why.c_str());
      }
      site->tls_event(event);
    });
  }

  int port = 0;
  try {
    port = server.listen(options.port);
  } catch (const std::system_error& e) {
    if (e.code().value() == EADDRINUSE) {
      std::fprintf(stderr,
                   "trialsim: port %d on 127.0.0.1 is already in use (is another trialsim "
                   "running?); pick another with --port N, or --port 0 for a free one\n",
                   options.port);
    } else {
      std::fprintf(stderr, "trialsim: cannot listen on 127.0.0.1:%d: %s\n", options.port, e.what());
    }
    return 3;
  }

  site = std::make_unique<Site>(options.site, port);
  if (!options.keep_log) site->log().turn_off();
  if (!options.log_path.empty() && !site->log().open_file(options.log_path)) {
    std::fprintf(stderr, "trialsim: cannot write the request log to %s\n",
                 options.log_path.c_str());
    return 2;
  }
  for (const std::string& rule : options.faults) {
    site->faults().add(std::get<Fault>(parse_fault(rule)));
  }

  std::thread runner([&server] { server.run(); });
  std::printf("trialsim: listening on 127.0.0.1:%d for *.%s%s\n", port,
              options.site.domain.c_str(), tls ? " (http and https)" : "");
  std::fflush(stdout);

  for (;;) {
    timespec tick{0, 300'000'000};
    int sig = sigtimedwait(&stop_signals, nullptr, &tick);
    if (sig == SIGINT || sig == SIGTERM) break;
    if (options.watch_parent && getppid() != parent) break;
  }
  server.stop();
  runner.join();
  std::fprintf(stderr, "trialsim: stopped\n");
  return 0;
}
