// Test support for any suite that needs the trial site: starts trialsim on a
// free loopback port, talks to its control host, parses its request log.
//
//   trialsim::testing::SimProcess sim({"--pages", "3"});
//   std::string url = sim.url("list", "/list-1.html?type=1");
//   ... drive the program under test against sim.host("list") ...
//   auto requests = sim.requests();   // what the site received, byte for byte
//
// With "--tls CERT KEY" among the flags the same port serves https too, and
// url() writes https addresses (see testing/test_pki.h for certificates).
//
// The binary is the one this build made; the environment variable
// TRIALSIM_BINARY overrides it.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launch/sim_child.h"

namespace trialsim::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the site received it.
struct LoggedRequest {
  long seq = 0;
  long ms = 0;    // milliseconds since the simulator started
  long conn = 0;  // connection number; equal numbers share a connection
  bool tls = false;  // it came over TLS
  std::string raw;

  std::string request_line() const;  // without its CR LF
  std::string method() const;
  std::string target() const;
  // The header lines between the request line and the blank line, exactly,
  // each ending in CR LF.
  std::string header_block() const;
  HeaderList headers() const;                       // in order, names in their case
  std::string header(std::string_view name) const;  // first match, any case
  std::string body() const;
};

// Parses the framing "#<seq> t=<ms> conn=<c> bytes=<n>\n" + n bytes + "\n",
// with " tls=1" before " bytes" for a request that came over TLS.
// Throws std::runtime_error when the text is not such a log.
std::vector<LoggedRequest> parse_request_log(std::string_view text);

// An answer read off the wire.
struct RawReply {
  std::string raw;   // every byte received
  int status = 0;    // 0 when no status line arrived
  std::string head;  // status line and header lines, each with CR LF
  std::string body;
  bool complete = false;  // the body reached its Content-Length
  bool reset = false;     // the connection ended in a reset
  bool timed_out = false;

  HeaderList headers() const;
  std::string header(std::string_view name) const;  // first match, any case
};

// Sends bytes on a fresh connection to 127.0.0.1:port and reads until an
// answer is complete, the peer closes or resets, or timeout_ms passes.
RawReply raw_exchange(int port, std::string_view bytes, int timeout_ms = 5000);

// A kept-alive connection: each exchange reads one answer by Content-Length.
class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  RawReply exchange(std::string_view bytes, int timeout_ms = 5000);
  // True when the peer has closed the connection.
  bool closed_by_peer(int wait_ms = 200);

 private:
  int fd_ = -1;
  std::string pending_;
};

class SimProcess {
 public:
  // Starts trialsim with these flags; "--port 0" is added unless a port is
  // given, and "--watch-parent". "--tls CERT KEY" makes url() write https.
  explicit SimProcess(std::vector<std::string> args = {});
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  int port() const { return child_.port(); }
  pid_t pid() const { return child_.pid(); }
  const std::string& domain() const { return domain_; }
  // "https" when started with --tls, else "http".
  const std::string& scheme() const { return scheme_; }
  // "detail.trial.localhost:PORT" for "detail", and so on.
  std::string host(std::string_view label) const;
  // scheme() + "://" + host(label) + path.
  std::string url(std::string_view label, std::string_view path) const;
  // The same address over plain http, which the port serves with --tls too.
  std::string plain_url(std::string_view label, std::string_view path) const;

  // A request to the control host, over plain http.
  RawReply control(std::string_view method, std::string_view path,
                   std::string_view body = {}) const;
  std::vector<LoggedRequest> requests() const;
  // A whole-number field of /__sim/info ("handshakes"); -1 when it is not there.
  long info_number(const std::string& key) const;
  void clear_log() const;
  // Adds a fault such as "kind=status&code=500&host=list"; throws when refused.
  void add_fault(std::string_view rule) const;
  void clear_faults() const;
  // Forgets log, faults, sessions and applications.
  void reset() const;

  // Sends the signal and waits; the exit status, or -1 when it had to be killed.
  int stop(int signal_number = SIGTERM, int timeout_ms = 5000);

  static std::string binary();

 private:
  std::string domain_;
  std::string scheme_;
  SimChild child_;
};

}  // namespace trialsim::testing
