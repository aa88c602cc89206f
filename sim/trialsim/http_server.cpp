/*
 * Accepts loopback connections and serves each on its own detached thread, reading requests from a
 * growing buffer, passing them to the handler and sending the answers with whatever delivery they
 * ask for. listen() must come before run(), which accepts until stop() is called and then waits
 * for the connection threads. A thread goes through serve(), which settles plain or TLS, then
 * exchange(), which loops over requests and ends them through deliver() or refuse(). The mutex
 * guards the set of open sockets and the active count; the condition variable signals both a stop
 * and a finished connection.
 */
#include "trialsim/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "trialsim/text.h"

namespace trialsim {

namespace {

// gone covers a close, a receive timeout and a socket error alike; serve() drops the connection
// for each of them.
enum class Opening { plain, tls, gone };

// What the connection's first byte says it speaks; 0x16 opens a TLS
// handshake record, which no HTTP request line does. The peek waits no
// longer than the socket's receive timeout, so a silent client holds
// nothing forever.
Opening opening_of(int fd) {
  for (;;) {
    unsigned char first = 0;
    // MSG_PEEK leaves the byte in the socket, so the TLS handshake or the first request read still
    // sees it.
    ssize_t n = ::recv(fd, &first, 1, MSG_PEEK);
    if (n == 1) return first == 0x16 ? Opening::tls : Opening::plain;
    if (n < 0 && errno == EINTR) continue;
    return Opening::gone;
  }
}

}  // namespace

HttpServer::HttpServer(Handler handler, RefusedHook refused, ServerLimits limits)
    : handler_(std::move(handler)), refused_(std::move(refused)), limits_(limits) {}

// stop() only asks for the end and does not wait, so run() must have returned before the server is
// destroyed: connection threads use its members.
HttpServer::~HttpServer() {
  stop();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  for (int fd : wake_pipe_) {
    if (fd >= 0) ::close(fd);
  }
}

// Connection threads read both members without a lock, which is why they have to be set before
// run().
void HttpServer::use_tls(std::shared_ptr<const TlsContext> tls, TlsHook hook) {
  tls_ = std::move(tls);
  tls_hook_ = std::move(hook);
}

int HttpServer::listen(int port) {
  // If a later step throws, the descriptors opened so far stay in the members and the destructor
  // closes them.
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  int one = 1;
  // Lets a restart reuse the port while old connections sit in TIME_WAIT;
  // a port with a live listener still fails with EADDRINUSE.
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::system_error(errno, std::generic_category(), "bind");
  }
  if (::listen(listen_fd_, 128) != 0) {
    throw std::system_error(errno, std::generic_category(), "listen");
  }
  // With port 0 the system picks the port at bind, so the real number has to be read back from the
  // socket.
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

void HttpServer::run() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The byte stop() writes is never read out, so the pipe stays readable and this poll cannot
    // block again after a stop.
    if (fds[1].revents != 0 || stopping_) break;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 us. Peeks, plain reads
    // and TLS reads on this socket all inherit the limit.
    timeval tv{limits_.idle_timeout_ms / 1000, (limits_.idle_timeout_ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    long conn_id = next_conn_++;
    {
      std::lock_guard lock(mutex_);
      if (active_ >= limits_.max_connections) {
        static const char busy[] =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        // This connection was never counted or entered in open_fds_, so it is closed here and not
        // through finish.
        Connection(fd).send_all(busy);
        ::close(fd);
        continue;
      }
      // Counted before the thread exists, so the wait at the end of run() includes a connection
      // whose thread has not started yet.
      ++active_;
      open_fds_.insert(fd);
    }
    // Erasing and closing happen under one lock. Otherwise stop() could shut down a descriptor
    // number that the system had already given to a new connection. Notifying under the lock also
    // keeps run() from returning, and the server from being destroyed, while cv_ is still in use.
    auto finish = [this, fd] {
      std::lock_guard lock(mutex_);
      open_fds_.erase(fd);
      ::close(fd);
      --active_;
      cv_.notify_all();
    };
    try {
      std::thread([this, fd, conn_id, finish] {
        // serve() destroys its Connection before finish closes the socket, so a TLS close_notify
        // can still go out.
        serve(fd, conn_id);
        finish();
      }).detach();
    } catch (const std::system_error&) {
      finish();  // no thread to spare: drop this connection, keep serving
    }
  }
  // Repeats the work of stop() for two cases: the loop ended on a poll error, or a connection was
  // accepted after stop() had gone through the set. The shutdown wakes threads blocked in a read.
  std::unique_lock lock(mutex_);
  stopping_ = true;
  for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  cv_.notify_all();
  cv_.wait(lock, [this] { return active_ == 0; });
}

void HttpServer::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a thread in wait_ms() cannot miss the change between testing the
    // flag and going to sleep.
    stopping_ = true;
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    cv_.notify_all();
  }
  // Still -1 when listen() was never called.
  if (wake_pipe_[1] >= 0) {
    char c = 'x';
    [[maybe_unused]] ssize_t n = ::write(wake_pipe_[1], &c, 1);
  }
}

// Returns true after the full time. The predicate makes the wait ignore wakeups that finished
// connections cause.
bool HttpServer::wait_ms(int ms) {
  std::unique_lock lock(mutex_);
  return !cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

void HttpServer::hold_until_closed(Connection& conn) {
  char buf[4096];
  while (!stopping_) {
    // The 200 ms slices bound how long a stop goes unnoticed. POLLRDHUP reports a peer that closed
    // its sending side, even with unread bytes queued.
    int revents = conn.poll(POLLIN | POLLRDHUP, 200);
    if (revents < 0) return;
    if (revents == 0) continue;
    if ((revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return;
    if (conn.read(buf, sizeof buf) == 0) return;  // further requests are swallowed, never answered
  }
}

void HttpServer::refuse(Connection& conn, long conn_id, std::string_view raw, int status,
                        std::string_view why) {
  // The hook runs before the answer is sent, so the refusal is reported even if the peer is
  // already gone.
  if (refused_) refused_(conn_id, conn.tls(), raw);
  Response r;
  r.status = status;
  r.add("Content-Type", "text/plain; charset=utf-8");
  r.body = std::to_string(status) + " " + std::string(reason_phrase(status)) + ": " +
           std::string(why) + "\n";
  conn.send_all(serialize_head(r, false, false) + r.body);
  // Read what the peer still sends before closing: closing with unread
  // bytes would reset the connection and could destroy the answer.
  conn.shutdown_write();
  char sink[4096];
  // A silent peer costs at most 20 polls of 50 ms, about one second. The count also limits a peer
  // that keeps sending.
  for (int rounds = 0; rounds < 20 && !stopping_; ++rounds) {
    if (conn.poll(POLLIN, 50) <= 0) continue;
    if (conn.read(sink, sizeof sink) == 0) break;
  }
}

void HttpServer::serve(int fd, long conn_id) {
  Connection conn(fd);
  if (tls_) {
    Opening opening = opening_of(fd);
    // Nothing was sent yet and no session exists, so neither the hook nor the request loop has
    // anything to handle.
    if (opening == Opening::gone) return;
    if (opening == Opening::tls) {
      std::string why;
      bool ok = conn.start_tls(tls_->get(), why);
      if (tls_hook_) {
        tls_hook_(conn_id, !ok ? TlsEvent::failed_handshake
                           : conn.resumed() ? TlsEvent::resumed
                                            : TlsEvent::handshake,
                  why);
      }
      // A refused certificate ends the connection before any request.
      if (!ok) return;
    }
  }
  exchange(conn, conn_id);
  // A client that refused the certificate's name only after the handshake
  // leaves without asking anything.
  if (conn.tls() && conn.received() == 0 && tls_hook_) tls_hook_(conn_id, TlsEvent::unused, "");
}

void HttpServer::exchange(Connection& conn, long conn_id) {
  // Outlives a single request: bytes past the end of one request are the start of the next, when a
  // client sends several without waiting.
  std::string in;
  char buf[16 * 1024];
  auto read_more = [&]() {
    std::size_t n = conn.read(buf, sizeof buf);
    in.append(buf, n);
    return n > 0;  // 0: closed, idle timeout or shutdown
  };

  while (!stopping_) {
    // Blank lines between requests are tolerated, as RFC 9112 asks.
    std::size_t skip = 0;
    while (skip < in.size() && (in[skip] == '\r' || in[skip] == '\n')) ++skip;
    in.erase(0, skip);

    std::size_t end = head_end(in);
    if (end == std::string::npos) {
      if (in.size() > limits_.max_header_bytes) {
        refuse(conn, conn_id, in, 431, "request header block too large");
        return;
      }
      if (!read_more()) {
        if (!in.empty() && refused_) refused_(conn_id, conn.tls(), in);
        return;
      }
      continue;
    }
    // The check above sees only heads still incomplete. With a 32 KiB limit, 30 KiB buffered and a
    // 16 KiB read that completes a 40 KiB head, only this test catches it.
    if (end > limits_.max_header_bytes) {
      refuse(conn, conn_id, in.substr(0, end), 431, "request header block too large");
      return;
    }

    Request request;
    request.conn_id = conn_id;
    request.tls = conn.tls();
    if (auto error = parse_request_head(std::string_view(in).substr(0, end), request)) {
      refuse(conn, conn_id, in.substr(0, end), 400, *error);
      return;
    }
    // The body is delimited by Content-Length alone, so with a chunked body the start of the next
    // request could not be found.
    if (request.header("Transfer-Encoding") != nullptr) {
      refuse(conn, conn_id, in.substr(0, end), 411, "send a Content-Length, not a chunked body");
      return;
    }
    // Stays 0 without a Content-Length, and the request then ends with its head.
    std::size_t body_length = 0;
    for (const Header& h : request.headers) {
      if (!iequals(h.name, "Content-Length")) continue;
      auto value = parse_unsigned(h.value);
      if (!value || (body_length != 0 && *value != body_length)) {
        refuse(conn, conn_id, in.substr(0, end), 400, "bad Content-Length");
        return;
      }
      body_length = static_cast<std::size_t>(*value);
    }
    if (body_length > limits_.max_body_bytes) {
      refuse(conn, conn_id, in.substr(0, end), 413, "request body too large");
      return;
    }
    // The client may be holding the body back until it gets this line. If the body is already
    // buffered, there is no need for it.
    if (in.size() < end + body_length && header_has_token(request, "Expect", "100-continue")) {
      if (!conn.send_all("HTTP/1.1 100 Continue\r\n\r\n")) return;
    }
    while (in.size() < end + body_length) {
      if (!read_more()) {
        if (refused_) refused_(conn_id, conn.tls(), in);
        return;
      }
    }
    // With a 40-byte head, a body of 5 and 60 bytes buffered, raw takes 45 bytes and 15 stay for
    // the next round.
    request.raw = in.substr(0, end + body_length);
    request.body = in.substr(end, body_length);
    in.erase(0, end + body_length);

    // HTTP/1.1 keeps the connection unless told to close; other versions close it unless asked to
    // keep it.
    bool keep_alive = request.version == "HTTP/1.1"
                          ? !header_has_token(request, "Connection", "close")
                          : header_has_token(request, "Connection", "keep-alive");
    Response response;
    try {
      response = handler_(request);
    } catch (const std::exception& e) {
      // A fault in one answer must not end the server.
      response = Response{};
      response.status = 500;
      response.add("Content-Type", "text/plain; charset=utf-8");
      response.body = std::string("500 Internal Server Error: ") + e.what() + "\n";
      response.close = true;
    }
    if (!deliver(conn, request, response, keep_alive && !response.close)) return;
  }
}

// Returns whether the connection may carry another request; false makes exchange() return and the
// socket close. The delay comes first, so it also applies to drop, hang and reset.
bool HttpServer::deliver(Connection& conn, const Request& request, const Response& response,
                         bool keep_alive) {
  if (response.delay_ms > 0 && !wait_ms(response.delay_ms)) return false;
  switch (response.delivery) {
    case Delivery::drop:
      return false;
    case Delivery::hang:
      hold_until_closed(conn);
      return false;
    case Delivery::reset_mid_body: {
      std::string head = serialize_head(response, false, false);
      // Capped at the body's size: reset_after 5000 on a body of 1000 sends all 1000 bytes and
      // then resets.
      std::size_t part = std::min(response.reset_after, response.body.size());
      conn.send_all(head + response.body.substr(0, part));
      // Give the peer time to read what was sent before the reset discards it.
      wait_ms(50);
      // Only arms the reset; it happens when finish closes the socket.
      conn.reset();
      return false;
    }
    case Delivery::normal:
      break;
  }
  bool http10 = request.version == "HTTP/1.0";
  std::string out = serialize_head(response, keep_alive, http10);
  // A HEAD request gets the same head as a GET would, without the body.
  if (request.method != "HEAD") out += response.body;
  if (!conn.send_all(out)) return false;
  return keep_alive;
}

}  // namespace trialsim
