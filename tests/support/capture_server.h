// A raw HTTP server on 127.0.0.1 for tests where the exact bytes matter: it
// records every request byte for byte and answers what the test tells it,
// or nothing at all. Stopped and joined by its destructor.
//
//   CaptureServer server([](const CapturedRequest& r) { return answer("200 OK", {}, "hi"); });
//   fetch_page(web::get(server.url("/x")));
//   server.requests()[0].raw == "GET /x HTTP/1.1\r\n...";
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tp::testing {

struct CapturedRequest {
  std::string raw;   // every byte of the request
  std::string head;  // request line and header lines, each ending in CR LF, then CR LF
  std::string body;
  int connection = 0;  // requests on one connection share the number

  std::string method() const;
  std::string target() const;
  // The value of the first header line with this name (any case), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
  int count_of(std::string_view name) const;  // lines with this name (any case)
};

// The answer to send, or nullopt to stay silent: the connection is then held
// open, unanswered, until the server goes away.
using Responder = std::function<std::optional<std::string>(const CapturedRequest&)>;

// "HTTP/1.1 " + status, the header lines, a Content-Length line, the body.
// An answer to a HEAD request loses its body on the way out.
std::string answer(std::string_view status, const std::vector<std::string>& header_lines,
                   std::string_view body = {});

class CaptureServer {
 public:
  explicit CaptureServer(Responder responder);
  ~CaptureServer();
  CaptureServer(const CaptureServer&) = delete;
  CaptureServer& operator=(const CaptureServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string url(std::string_view path) const;
  std::vector<CapturedRequest> requests() const;
  // True once `count` requests have arrived, false when `timeout` passes first.
  bool wait_for_requests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  void accept_loop();
  void serve(int fd, int connection);
  // Waits until fd is readable; false when the server is stopping.
  bool wait_readable(int fd) const;

  Responder responder_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<CapturedRequest> requests_;
  std::vector<std::thread> connections_;
  std::vector<int> fds_;
};

}  // namespace tp::testing
