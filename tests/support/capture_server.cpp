/*
 * Runs a small HTTP server on a loopback port so that a test can inspect what a client sent and
 * choose the reply. An acceptor thread gives each connection its own thread, which cuts the byte
 * stream into requests, records them under the mutex, wakes waiting tests and then asks the
 * responder for a reply. Waits for input also poll a wake pipe, which the destructor uses to stop
 * the threads before it closes their descriptors.
 */
#include "support/capture_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace tp::testing {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool same_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// (name, value) of each header line of a request head, values trimmed.
std::vector<std::pair<std::string, std::string>> header_lines(std::string_view head) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::size_t pos = head.find("\r\n");
  while (pos != std::string_view::npos) {
    pos += 2;
    const std::size_t end = head.find("\r\n", pos);
    // An end equal to pos is the empty line that closes the head.
    if (end == std::string_view::npos || end == pos) break;
    const std::string_view line = head.substr(pos, end - pos);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
      lines.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    pos = end;
  }
  return lines;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // With MSG_NOSIGNAL a write to a closed connection returns an error; SIGPIPE would by default
    // end the test process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string CapturedRequest::method() const { return head.substr(0, head.find(' ')); }

std::string CapturedRequest::target() const {
  const std::size_t a = head.find(' ');
  const std::size_t b = head.find(' ', a + 1);
  // For "GET /x HTTP/1.1" a is 3 and b is 6, which gives the two characters "/x".
  return a == std::string::npos || b == std::string::npos ? std::string() : head.substr(a + 1, b - a - 1);
}

std::optional<std::string> CapturedRequest::header(std::string_view name) const {
  for (auto& [n, v] : header_lines(head)) {
    if (same_nocase(n, name)) return v;
  }
  return std::nullopt;
}

int CapturedRequest::count_of(std::string_view name) const {
  int count = 0;
  for (auto& line : header_lines(head)) count += same_nocase(line.first, name) ? 1 : 0;
  return count;
}

std::string answer(std::string_view status, const std::vector<std::string>& header_lines,
                   std::string_view body) {
  std::string out = "HTTP/1.1 " + std::string(status) + "\r\n";
  for (const std::string& line : header_lines) out += line + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

CaptureServer::CaptureServer(Responder responder) : responder_(std::move(responder)) {
  if (::pipe(wake_) != 0) throw std::runtime_error("pipe");
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket");
  const int on = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("bind");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, because the thread uses the listening socket, the wake pipe and the mutex.
  acceptor_ = std::thread([this] { accept_loop(); });
}

CaptureServer::~CaptureServer() {
  // The wake pipe stays readable from now on: every wait sees it.
  const char byte = 1;
  (void)!::write(wake_[1], &byte, 1);
  // The acceptor must end first, since it adds to connections_. The list is then moved out so that
  // the joins run without the mutex, which a connection thread may still need to record a request.
  acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(connections_);
  }
  for (std::thread& t : threads) t.join();
  // Connection threads leave their descriptors open. Closing one before its thread has ended would
  // let the system reuse the number while the thread still used it.
  for (int fd : fds_) ::close(fd);
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string CaptureServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<CapturedRequest> CaptureServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool CaptureServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool CaptureServer::wait_readable(int fd) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // The wake pipe is checked before fd, so stopping wins over input that is already waiting.
    if (n < 0 || (fds[1].revents & POLLIN)) return false;
    if (fds[0].revents) return true;
  }
}

void CaptureServer::accept_loop() {
  int next_connection = 1;
  while (wait_readable(listen_fd_)) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    fds_.push_back(fd);
    const int connection = next_connection++;
    connections_.emplace_back([this, fd, connection] { serve(fd, connection); });
  }
}

void CaptureServer::serve(int fd, int connection) {
  std::string pending;
  char buffer[16384];
  for (;;) {
    // One whole request: the head up to its empty line, then Content-Length bytes.
    std::size_t head_end = pending.find("\r\n\r\n");
    std::size_t need = 0;
    CapturedRequest request;
    if (head_end != std::string::npos) {
      request.head = pending.substr(0, head_end + 4);
      const std::optional<std::string> length = request.header("Content-Length");
      // With the head "POST / HTTP/1.1", "Content-Length: 5" and the empty line, head_end is 34
      // and need is 34 + 4 + 5 = 43. Without a Content-Length line the request ends with its head.
      need = head_end + 4 + (length ? std::strtoul(length->c_str(), nullptr, 10) : 0);
    }
    if (head_end == std::string::npos || pending.size() < need) {
      if (!wait_readable(fd)) return;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    request.raw = pending.substr(0, need);
    request.body = request.raw.substr(head_end + 4);
    request.connection = connection;
    // Bytes past this request stay in pending, and the next round parses them before it reads
    // more.
    pending.erase(0, need);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    arrived_.notify_all();

    // The responder runs with the mutex released, so it may call requests(), but calls for
    // different connections can overlap. The request is already recorded, so a test can see it
    // before the reply goes out.
    std::optional<std::string> reply = responder_ ? responder_(request) : std::nullopt;
    if (!reply) {
      // Silent: hold the connection until the server stops.
      pollfd wake = {wake_[0], POLLIN, 0};
      while (::poll(&wake, 1, -1) < 0 && errno == EINTR) {
      }
      return;
    }
    std::string_view out = *reply;
    if (request.method() == "HEAD") {
      const std::size_t end = out.find("\r\n\r\n");
      if (end != std::string_view::npos) out = out.substr(0, end + 4);
    }
    if (!send_all(fd, out)) return;
    const std::string reply_head(out.substr(0, out.find("\r\n\r\n")));
    std::string folded;
    for (char c : reply_head) folded += lower(c);
    // The leading CR LF ties the match to the start of a header line. Shutdown ends the stream for
    // the client while the descriptor stays in fds_ for the destructor to close.
    if (folded.find("\r\nconnection: close") != std::string::npos) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

}  // namespace tp::testing
