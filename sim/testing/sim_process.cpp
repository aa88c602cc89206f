#include "testing/sim_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

#include "trialsim/text.h"

namespace trialsim::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Header lines of a head (first line skipped), split at the first colon.
HeaderList split_headers(std::string_view head) {
  HeaderList out;
  std::size_t first_end = head.find("\r\n");
  if (first_end == std::string_view::npos) return out;
  head.remove_prefix(first_end + 2);
  while (!head.empty()) {
    std::size_t end = head.find("\r\n");
    // With no CR LF left, end is npos and substr takes the rest, so an unterminated last line is
    // still read before the loop ends below.
    std::string_view line = head.substr(0, end);
    if (line.empty()) break;
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      out.emplace_back(std::string(line.substr(0, colon)),
                       std::string(trim(line.substr(colon + 1))));
    }
    if (end == std::string_view::npos) break;
    head.remove_prefix(end + 2);
  }
  return out;
}

// An absent header and one with an empty value both give an empty string; of repeated headers the
// first wins.
std::string first_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return v;
  }
  return {};
}

int connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
  }
  return fd;
}

void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // could end the whole test process. send may take only part of the data, hence the loop.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("send failed");
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Fills in status, head and body from raw; complete when a Content-Length
// body (or a bodiless answer) is all there.
void interpret(RawReply& r) {
  std::size_t end = r.raw.find("\r\n\r\n");
  if (end == std::string::npos) return;
  // The head keeps the CR LF of its last header line but not the blank line, so head, two bytes
  // and body together make up the answer. exchange() counts on this.
  r.head = r.raw.substr(0, end + 2);
  r.body = r.raw.substr(end + 4);
  // In "HTTP/1.1 200" the code starts at index 9 and ends at 12, so a shorter head leaves status
  // at 0.
  if (r.head.rfind("HTTP/1.", 0) == 0 && r.head.size() > 12) {
    r.status = std::atoi(r.head.c_str() + 9);
  }
  std::string length = first_header(split_headers(r.head), "Content-Length");
  if (!length.empty()) {
    std::size_t n = std::strtoul(length.c_str(), nullptr, 10);
    r.complete = r.body.size() >= n;
    // Only body is cut to the announced length; raw keeps the surplus, from which exchange() takes
    // the start of the next answer.
    if (r.body.size() > n) r.body.resize(n);
  } else {
    // Without a length only these statuses count as finished. A 200 without one stays incomplete,
    // so reading goes on until the peer closes or time runs out.
    r.complete = r.status == 204 || r.status == 304 || r.status < 200;
  }
}

// Reads into r.raw until stop(r) holds, the peer closes or resets, or time runs out.
template <typename Stop>
void read_reply(int fd, std::string& pending, RawReply& r, int timeout_ms, Stop stop) {
  r.raw = std::move(pending);
  pending.clear();
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[16384];
  for (;;) {
    // Runs before the first poll because the pending bytes may already hold a full answer, and
    // waiting for more would then only use up the timeout.
    interpret(r);
    if (stop(r)) return;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      r.timed_out = true;
      return;
    }
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    // Nothing arrived in the time left: the next round finds the deadline passed and sets
    // timed_out there.
    if (n <= 0) continue;
    ssize_t got = ::recv(fd, buf, sizeof buf, 0);
    if (got > 0) {
      r.raw.append(buf, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == ECONNRESET) r.reset = true;
    interpret(r);
    return;
  }
}

std::string control_request(std::string_view method, std::string_view path, std::string_view body) {
  std::string out = std::string(method) + " " + std::string(path) +
                    " HTTP/1.1\r\nHost: control.localhost\r\nConnection: close\r\n";
  // A POST without a body still announces "Content-Length: 0", so the receiver knows that nothing
  // follows.
  if (!body.empty() || method == "POST") {
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  out += "\r\n";
  out += body;
  return out;
}

}  // namespace

// ---- LoggedRequest --------------------------------------------------------

std::string LoggedRequest::request_line() const { return raw.substr(0, raw.find("\r\n")); }

std::string LoggedRequest::method() const {
  std::string line = request_line();
  return line.substr(0, line.find(' '));
}

std::string LoggedRequest::target() const {
  std::string line = request_line();
  std::size_t a = line.find(' ');
  std::size_t b = line.rfind(' ');
  // Taking the first and the last space keeps spaces inside the target: "GET /a b HTTP/1.1" gives
  // "/a b". With a single space both positions are equal and the result is empty.
  return a == std::string::npos || b <= a ? std::string{} : line.substr(a + 1, b - a - 1);
}

std::string LoggedRequest::header_block() const {
  std::size_t start = raw.find("\r\n");
  std::size_t end = raw.find("\r\n\r\n");
  if (start == std::string::npos || end == std::string::npos) return {};
  // The two added bytes keep the last line's CR LF. With no header lines both searches hit the
  // same position and the length comes to 0.
  return raw.substr(start + 2, end + 2 - (start + 2));
}

HeaderList LoggedRequest::headers() const {
  std::size_t end = raw.find("\r\n\r\n");
  return split_headers(
      std::string_view(raw).substr(0, end == std::string::npos ? raw.size() : end + 2));
}

std::string LoggedRequest::header(std::string_view name) const {
  return first_header(headers(), name);
}

std::string LoggedRequest::body() const {
  std::size_t end = raw.find("\r\n\r\n");
  return end == std::string::npos ? std::string{} : raw.substr(end + 4);
}

namespace {

// The number after `key` at the start of line, which is then stepped over.
bool take_field(std::string_view& line, std::string_view key, unsigned long& out) {
  if (line.substr(0, key.size()) != key) return false;
  line.remove_prefix(key.size());
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  auto n = parse_unsigned(line.substr(0, digits));
  if (!n || *n > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) return false;
  out = static_cast<unsigned long>(*n);
  line.remove_prefix(digits);
  return true;
}

// "#<seq> t=<ms> conn=<c>[ tls=1] bytes=<n>", nothing more.
bool parse_frame(std::string_view line, LoggedRequest& r, unsigned long& bytes) {
  unsigned long seq = 0, ms = 0, conn = 0;
  if (!take_field(line, "#", seq) || !take_field(line, " t=", ms) ||
      !take_field(line, " conn=", conn)) {
    return false;
  }
  constexpr std::string_view kTls = " tls=1";
  r.tls = line.substr(0, kTls.size()) == kTls;
  if (r.tls) line.remove_prefix(kTls.size());
  if (!take_field(line, " bytes=", bytes) || !line.empty()) return false;
  r.seq = static_cast<long>(seq);
  r.ms = static_cast<long>(ms);
  r.conn = static_cast<long>(conn);
  return true;
}

}  // namespace

std::vector<LoggedRequest> parse_request_log(std::string_view text) {
  std::vector<LoggedRequest> out;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) throw std::runtime_error("log: unterminated frame line");
    std::string line(text.substr(0, nl));
    LoggedRequest r;
    unsigned long bytes = 0;
    if (!parse_frame(line, r, bytes)) {
      throw std::runtime_error("log: bad frame line '" + line + "'");
    }
    text.remove_prefix(nl + 1);
    if (text.size() < bytes + 1 || text[bytes] != '\n') {
      throw std::runtime_error("log: entry shorter than its frame says");
    }
    r.raw = std::string(text.substr(0, bytes));
    text.remove_prefix(bytes + 1);
    out.push_back(std::move(r));
  }
  return out;
}

// ---- raw exchanges --------------------------------------------------------

HeaderList RawReply::headers() const { return split_headers(head); }

std::string RawReply::header(std::string_view name) const { return first_header(headers(), name); }

RawReply raw_exchange(int port, std::string_view bytes, int timeout_ms) {
  int fd = connect_loopback(port);
  RawReply r;
  std::string pending;
  try {
    send_all(fd, bytes);
  } catch (...) {
    ::close(fd);
    throw;
  }
  read_reply(fd, pending, r, timeout_ms, [](const RawReply& x) { return x.complete; });
  ::close(fd);
  return r;
}

RawConnection::RawConnection(int port) : fd_(connect_loopback(port)) {}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

RawReply RawConnection::exchange(std::string_view bytes, int timeout_ms) {
  send_all(fd_, bytes);
  RawReply r;
  read_reply(fd_, pending_, r, timeout_ms, [](const RawReply& x) { return x.complete; });
  // Bytes beyond this answer belong to the next one.
  std::size_t used = r.head.size() + 2 + r.body.size();
  // The surplus moves to pending_ and leaves raw, so each complete answer with a length shows just
  // its own bytes and the next exchange starts with the rest.
  if (r.complete && r.raw.size() > used) {
    pending_ = r.raw.substr(used);
    r.raw.resize(used);
  }
  return r;
}

bool RawConnection::closed_by_peer(int wait_ms) {
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, wait_ms) <= 0) return false;
  char c;
  // Peeking leaves a waiting byte in place for the next exchange. End of stream (0) or an error
  // (-1) counts as closed; a wait in which nothing happens has already returned false.
  return ::recv(fd_, &c, 1, MSG_PEEK) <= 0;
}

// ---- SimProcess -----------------------------------------------------------

std::string SimProcess::binary() {
  if (const char* env = std::getenv("TRIALSIM_BINARY"); env != nullptr && *env != '\0') return env;
  return TRIALSIM_BINARY_PATH;
}

namespace {

bool has_tls(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--tls") return true;
  }
  return false;
}

// Accepts "--domain x" and "--domain=x", the last one given winning; 9 is the length of
// "--domain=". The result must match what the child is told, as host() builds its names from it.
std::string domain_of(const std::vector<std::string>& args) {
  std::string domain = "trial.localhost";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--domain" && i + 1 < args.size()) domain = args[i + 1];
    if (args[i].rfind("--domain=", 0) == 0) domain = args[i].substr(9);
  }
  return domain;
}

}  // namespace

SimProcess::SimProcess(std::vector<std::string> args)
    : domain_(domain_of(args)),
      scheme_(has_tls(args) ? "https" : "http"),
      child_(binary(), std::move(args)) {}

SimProcess::~SimProcess() = default;

std::string SimProcess::host(std::string_view label) const {
  return std::string(label) + "." + domain_ + ":" + std::to_string(port());
}

std::string SimProcess::url(std::string_view label, std::string_view path) const {
  return scheme_ + "://" + host(label) + std::string(path);
}

std::string SimProcess::plain_url(std::string_view label, std::string_view path) const {
  return "http://" + host(label) + std::string(path);
}

RawReply SimProcess::control(std::string_view method, std::string_view path,
                             std::string_view body) const {
  return raw_exchange(port(), control_request(method, path, body));
}

std::vector<LoggedRequest> SimProcess::requests() const {
  RawReply r = control("GET", "/__sim/log");
  // An answer that never arrived leaves status at 0, so a timeout also ends here and is not taken
  // for an empty log.
  if (r.status != 200) throw std::runtime_error("reading the request log failed");
  return parse_request_log(r.body);
}

long SimProcess::info_number(const std::string& key) const {
  const std::string info = control("GET", "/__sim/info").body;
  std::size_t at = info.find("\"" + key + "\":");
  if (at == std::string::npos) return -1;
  at += key.size() + 3;
  std::size_t end = at;
  while (end < info.size() && info[end] >= '0' && info[end] <= '9') ++end;
  return end == at ? -1 : std::stol(info.substr(at, end - at));
}

void SimProcess::clear_log() const { control("POST", "/__sim/log/clear"); }

void SimProcess::add_fault(std::string_view rule) const {
  RawReply r = control("POST", "/__sim/faults", rule);
  if (r.status != 200) throw std::runtime_error("fault refused: " + r.body);
}

void SimProcess::clear_faults() const { control("POST", "/__sim/faults/clear"); }

void SimProcess::reset() const {
  RawReply r = control("POST", "/__sim/reset");
  if (r.status != 200) throw std::runtime_error("reset failed");
}

int SimProcess::stop(int signal_number, int timeout_ms) {
  return child_.stop(signal_number, timeout_ms);
}

}  // namespace trialsim::testing
