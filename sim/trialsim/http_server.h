// A small HTTP/1.1 server over POSIX sockets, one thread per connection,
// optionally speaking TLS on the same port. Hand-written because the request
// log needs every request exactly as received (header order and letter case,
// body bytes), and the faults need control over the bytes on the wire
// (partial bodies, resets, silence).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "trialsim/connection.h"
#include "trialsim/http_message.h"
#include "trialsim/tls_context.h"

namespace trialsim {

struct ServerLimits {
  std::size_t max_header_bytes = 32 * 1024;
  std::size_t max_body_bytes = 1024 * 1024;
  int idle_timeout_ms = 60'000;
  int max_connections = 512;
};

// What became of a connection that opened with a TLS handshake.
enum class TlsEvent {
  handshake,         // completed
  resumed,           // completed on a session from an earlier connection
  failed_handshake,  // a refused certificate, no TLS after all, silence or a close
  unused,            // completed, then closed without a byte of a request
};

class HttpServer {
 public:
  using Handler = std::function<Response(Request&)>;
  // Sees the bytes of a request that is refused before it reaches the handler.
  using RefusedHook = std::function<void(long conn_id, bool tls, std::string_view raw)>;
  // Sees what becomes of each TLS connection; why says what failed.
  using TlsHook = std::function<void(long conn_id, TlsEvent event, const std::string& why)>;

  HttpServer(Handler handler, RefusedHook refused, ServerLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds 127.0.0.1:port (0 picks a free port) and returns the bound port.
  // Throws std::system_error on failure (EADDRINUSE when the port is taken).
  int listen(int port);
  // Serves TLS besides plain HTTP on the same port: a connection whose first
  // byte opens a TLS handshake record gets TLS. Call before run().
  void use_tls(std::shared_ptr<const TlsContext> tls, TlsHook hook);
  // Accepts until stop(); returns once every connection has ended.
  void run();
  // Safe from any thread.
  void stop();

 private:
  void serve(int fd, long conn_id);
  void exchange(Connection& conn, long conn_id);
  bool deliver(Connection& conn, const Request& request, const Response& response,
               bool keep_alive);
  void refuse(Connection& conn, long conn_id, std::string_view raw, int status,
              std::string_view why);
  bool wait_ms(int ms);  // false when the server stops meanwhile
  void hold_until_closed(Connection& conn);

  Handler handler_;
  RefusedHook refused_;
  std::shared_ptr<const TlsContext> tls_;
  TlsHook tls_hook_;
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
