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
#include <set>
#include <string>

#include "trialsim/http_message.h"

namespace trialsim {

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
