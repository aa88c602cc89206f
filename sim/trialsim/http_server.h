// A small HTTP/1.1 server over POSIX sockets, one thread per connection.
// Hand-written because the request log needs every request exactly as
// received (header order and letter case, body bytes), and the faults need
// control over the bytes on the wire (partial bodies, resets, silence).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace trialsim {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string raw;  // request line, header lines and body, byte for byte
  std::string method;
  std::string target;
  std::string version;
  std::string path;       // target before '?'
  std::string query;      // target after '?', without it
  std::string authority;  // host[:port] of an absolute-form target
  std::vector<Header> headers;
  std::string body;
  long conn_id = 0;

  // First header of that name, compared without case.
  const std::string* header(std::string_view name) const;
  // The host the request is for, lower-cased, without the port.
  std::string host_name() const;
};

enum class Delivery {
  normal,
  reset_mid_body,  // head and part of the body, then a TCP reset
  hang,            // never answer; hold the connection until the peer or the server ends
  drop,            // close without a byte
};

struct Response {
  int status = 200;
  std::vector<Header> headers;  // written in this order
  std::string body;
  int delay_ms = 0;
  Delivery delivery = Delivery::normal;
  std::size_t reset_after = 0;  // body bytes sent before a reset
  bool close = false;

  void add(std::string name, std::string value) {
    headers.push_back({std::move(name), std::move(value)});
  }
};

std::string_view reason_phrase(int status);

// Parses a request head (request line and header lines, with the blank line).
// Returns an error text when the head is malformed.
std::optional<std::string> parse_request_head(std::string_view head, Request& out);

// The status line and header block as sent; adds Content-Length and, when
// closing, Connection: close unless the response holds them already.
std::string serialize_head(const Response& response, bool keep_alive, bool http10);

struct ServerLimits {
  std::size_t max_header_bytes = 32 * 1024;
  std::size_t max_body_bytes = 1024 * 1024;
  int idle_timeout_ms = 60'000;
  int max_connections = 512;
};

class HttpServer {
 public:
  using Handler = std::function<Response(Request&)>;
  // Sees the bytes of a request that is refused before it reaches the handler.
  using RefusedHook = std::function<void(long conn_id, std::string_view raw)>;

  HttpServer(Handler handler, RefusedHook refused, ServerLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds 127.0.0.1:port (0 picks a free port) and returns the bound port.
  // Throws std::system_error on failure (EADDRINUSE when the port is taken).
  int listen(int port);
  // Accepts until stop(); returns once every connection has ended.
  void run();
  // Safe from any thread.
  void stop();

 private:
  void serve(int fd, long conn_id);
  bool deliver(int fd, const Request& request, const Response& response, bool keep_alive);
  void refuse(int fd, long conn_id, std::string_view raw, int status, std::string_view why);
  bool wait_ms(int ms);  // false when the server stops meanwhile
  void hold_until_closed(int fd);

  Handler handler_;
  RefusedHook refused_;
  ServerLimits limits_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::atomic<long> next_conn_{1};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::set<int> open_fds_;
  int active_ = 0;
};

}  // namespace trialsim
