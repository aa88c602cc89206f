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

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

bool has_control_char(std::string_view s) {
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return true;
  }
  return false;
}

// Position just after the blank line that ends a head, or npos.
std::size_t head_end(std::string_view in) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\n') continue;
    if (i + 1 < in.size() && in[i + 1] == '\n') return i + 2;
    if (i + 2 < in.size() && in[i + 1] == '\r' && in[i + 2] == '\n') return i + 3;
  }
  return std::string_view::npos;
}

bool header_has_token(const Request& request, std::string_view name, std::string_view token) {
  for (const Header& h : request.headers) {
    if (!iequals(h.name, name)) continue;
    std::string_view rest = h.value;
    while (!rest.empty()) {
      std::size_t comma = rest.find(',');
      if (iequals(trim(rest.substr(0, comma)), token)) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool has_header(const Response& r, std::string_view name) {
  for (const Header& h : r.headers) {
    if (iequals(h.name, name)) return true;
  }
  return false;
}

}  // namespace

const std::string* Request::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (iequals(h.name, name)) return &h.value;
  }
  return nullptr;
}

std::string Request::host_name() const {
  std::string host = authority;
  if (host.empty()) {
    const std::string* h = header("Host");
    if (h == nullptr) return {};
    host = *h;
  }
  std::size_t colon = host.rfind(':');
  if (colon != std::string::npos && host.find(']') == std::string::npos) host.resize(colon);
  return lower(host);
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Status";
  }
}

std::optional<std::string> parse_request_head(std::string_view head, Request& out) {
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    std::size_t nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    head.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) return "empty request";

  std::string_view first = lines[0];
  std::size_t sp1 = first.find(' ');
  std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : first.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || first.find(' ', sp2 + 1) != std::string_view::npos) {
    return "request line is not METHOD TARGET VERSION";
  }
  std::string_view method = first.substr(0, sp1);
  std::string_view target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = first.substr(sp2 + 1);
  if (!is_token(method)) return "bad method";
  if (target.empty() || has_control_char(target)) return "bad request target";
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return "unsupported HTTP version";

  out.method = method;
  out.target = target;
  out.version = version;
  std::string_view path_and_query = target;
  if (istarts_with(target, "http://")) {
    std::string_view rest = target.substr(7);
    std::size_t slash = rest.find('/');
    out.authority = rest.substr(0, slash);
    path_and_query = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    if (out.authority.empty()) return "bad request target";
  } else if (target.front() != '/') {
    return "bad request target";
  }
  std::size_t q = path_and_query.find('?');
  out.path = path_and_query.substr(0, q);
  out.query = q == std::string_view::npos ? std::string_view{} : path_and_query.substr(q + 1);

  int host_count = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.empty()) return "empty line inside the header block";
    if (line.front() == ' ' || line.front() == '\t') return "folded header line";
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return "header line without a colon";
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim(line.substr(colon + 1));
    if (!is_token(name)) return "bad header name";
    if (has_control_char(value)) return "control character in a header value";
    if (iequals(name, "Host")) ++host_count;
    out.headers.push_back({std::string(name), std::string(value)});
  }
  if (host_count > 1) return "more than one Host header";
  if (host_count == 0 && out.version == "HTTP/1.1" && out.authority.empty()) {
    return "HTTP/1.1 request without Host";
  }
  return std::nullopt;
}

std::string serialize_head(const Response& response, bool keep_alive, bool http10) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " ";
  out += reason_phrase(response.status);
  out += "\r\n";
  for (const Header& h : response.headers) {
    out += h.name;
    out += ": ";
    out += h.value;
    out += "\r\n";
  }
  bool bodiless = response.status < 200 || response.status == 204 || response.status == 304;
  if (!bodiless && !has_header(response, "Content-Length")) {
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  }
  if (!has_header(response, "Connection")) {
    if (!keep_alive) {
      out += "Connection: close\r\n";
    } else if (http10) {
      out += "Connection: keep-alive\r\n";
    }
  }
  out += "\r\n";
  return out;
}

HttpServer::HttpServer(Handler handler, RefusedHook refused, ServerLimits limits)
    : handler_(std::move(handler)), refused_(std::move(refused)), limits_(limits) {}

HttpServer::~HttpServer() {
  stop();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  for (int fd : wake_pipe_) {
    if (fd >= 0) ::close(fd);
  }
}

int HttpServer::listen(int port) {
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
    if (fds[1].revents != 0 || stopping_) break;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval tv{limits_.idle_timeout_ms / 1000, (limits_.idle_timeout_ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    long conn_id = next_conn_++;
    {
      std::lock_guard lock(mutex_);
      if (active_ >= limits_.max_connections) {
        static const char busy[] =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        send_all(fd, busy);
        ::close(fd);
        continue;
      }
      ++active_;
      open_fds_.insert(fd);
    }
    auto finish = [this, fd] {
      std::lock_guard lock(mutex_);
      open_fds_.erase(fd);
      ::close(fd);
      --active_;
      cv_.notify_all();
    };
    try {
      std::thread([this, fd, conn_id, finish] {
        serve(fd, conn_id);
        finish();
      }).detach();
    } catch (const std::system_error&) {
      finish();  // no thread to spare: drop this connection, keep serving
    }
  }
  std::unique_lock lock(mutex_);
  stopping_ = true;
  for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  cv_.notify_all();
  cv_.wait(lock, [this] { return active_ == 0; });
}

void HttpServer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    cv_.notify_all();
  }
  if (wake_pipe_[1] >= 0) {
    char c = 'x';
    [[maybe_unused]] ssize_t n = ::write(wake_pipe_[1], &c, 1);
  }
}

bool HttpServer::wait_ms(int ms) {
  std::unique_lock lock(mutex_);
  return !cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

void HttpServer::hold_until_closed(int fd) {
  char buf[4096];
  while (!stopping_) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    int n = ::poll(&p, 1, 200);
    if (n < 0 && errno != EINTR) return;
    if (n <= 0) continue;
    if ((p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return;
    ssize_t got = ::recv(fd, buf, sizeof buf, 0);
    if (got <= 0) return;  // further requests are swallowed, never answered
  }
}

void HttpServer::refuse(int fd, long conn_id, std::string_view raw, int status,
                        std::string_view why) {
  if (refused_) refused_(conn_id, raw);
  Response r;
  r.status = status;
  r.add("Content-Type", "text/plain; charset=utf-8");
  r.body = std::to_string(status) + " " + std::string(reason_phrase(status)) + ": " +
           std::string(why) + "\n";
  send_all(fd, serialize_head(r, false, false) + r.body);
  // Read what the peer still sends before closing: closing with unread
  // bytes would reset the connection and could destroy the answer.
  ::shutdown(fd, SHUT_WR);
  char sink[4096];
  for (int rounds = 0; rounds < 20 && !stopping_; ++rounds) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    if (::recv(fd, sink, sizeof sink, 0) <= 0) break;
  }
}

void HttpServer::serve(int fd, long conn_id) {
  std::string in;
  char buf[16 * 1024];
  auto read_more = [&]() {
    for (;;) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n > 0) {
        in.append(buf, static_cast<std::size_t>(n));
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      return false;  // closed, idle timeout or shutdown
    }
  };

  while (!stopping_) {
    // Blank lines between requests are tolerated, as RFC 9112 asks.
    std::size_t skip = 0;
    while (skip < in.size() && (in[skip] == '\r' || in[skip] == '\n')) ++skip;
    in.erase(0, skip);

    std::size_t end = head_end(in);
    if (end == std::string::npos) {
      if (in.size() > limits_.max_header_bytes) {
        refuse(fd, conn_id, in, 431, "request header block too large");
        return;
      }
      if (!read_more()) {
        if (!in.empty() && refused_) refused_(conn_id, in);
        return;
      }
      continue;
    }
    if (end > limits_.max_header_bytes) {
      refuse(fd, conn_id, in.substr(0, end), 431, "request header block too large");
      return;
    }

    Request request;
    request.conn_id = conn_id;
    if (auto error = parse_request_head(std::string_view(in).substr(0, end), request)) {
      refuse(fd, conn_id, in.substr(0, end), 400, *error);
      return;
    }
    if (request.header("Transfer-Encoding") != nullptr) {
      refuse(fd, conn_id, in.substr(0, end), 411, "send a Content-Length, not a chunked body");
      return;
    }
    std::size_t body_length = 0;
    for (const Header& h : request.headers) {
      if (!iequals(h.name, "Content-Length")) continue;
      auto value = parse_unsigned(h.value);
      if (!value || (body_length != 0 && *value != body_length)) {
        refuse(fd, conn_id, in.substr(0, end), 400, "bad Content-Length");
        return;
      }
      body_length = static_cast<std::size_t>(*value);
    }
    if (body_length > limits_.max_body_bytes) {
      refuse(fd, conn_id, in.substr(0, end), 413, "request body too large");
      return;
    }
    if (in.size() < end + body_length && header_has_token(request, "Expect", "100-continue")) {
      if (!send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return;
    }
    while (in.size() < end + body_length) {
      if (!read_more()) {
        if (refused_) refused_(conn_id, in);
        return;
      }
    }
    request.raw = in.substr(0, end + body_length);
    request.body = in.substr(end, body_length);
    in.erase(0, end + body_length);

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
    if (!deliver(fd, request, response, keep_alive && !response.close)) return;
  }
}

bool HttpServer::deliver(int fd, const Request& request, const Response& response,
                         bool keep_alive) {
  if (response.delay_ms > 0 && !wait_ms(response.delay_ms)) return false;
  switch (response.delivery) {
    case Delivery::drop:
      return false;
    case Delivery::hang:
      hold_until_closed(fd);
      return false;
    case Delivery::reset_mid_body: {
      std::string head = serialize_head(response, false, false);
      std::size_t part = std::min(response.reset_after, response.body.size());
      send_all(fd, head + response.body.substr(0, part));
      // Give the peer time to read what was sent before the reset discards it.
      wait_ms(50);
      linger l{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      return false;
    }
    case Delivery::normal:
      break;
  }
  bool http10 = request.version == "HTTP/1.0";
  std::string out = serialize_head(response, keep_alive, http10);
  if (request.method != "HEAD") out += response.body;
  if (!send_all(fd, out)) return false;
  return keep_alive;
}

}  // namespace trialsim
