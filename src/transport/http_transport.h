// The HTTP client the page request runs on. One call is one complete,
// synchronous exchange; the backend (libcurl in the program, a fake in some
// tests) is installed once for the whole process.
#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>

namespace tp::platform {

struct HttpRequest {
  std::string verb;  // "GET" or "POST"
  // Where to connect and what to ask for, as the caller split the address:
  // the request goes to host:port and its request line carries `path` as is.
  bool secure = false;
  std::string host;
  int port = 80;
  std::string path = "/";
  // The whole address: the base of relative redirects and what the cookie
  // store matches against.
  std::string url;
  // Header lines joined by "\r\n", no line break after the last; sent byte
  // for byte in this order.
  std::string header_text;
  bool has_body = false;
  std::string body;  // may hold NUL bytes
  // Sent when the header text has no User-Agent line of its own.
  std::string user_agent;
  // Send the system cookie store's cookies and store the answer's, on every
  // hop of a redirect.
  bool use_cookie_store = true;
  // A stop ends the exchange at once; it then counts as never opened.
  std::stop_token stop;
};

// The largest answer a request takes: far above any page of the site, and
// a bound on what a page that never ends can cost.
inline constexpr std::size_t max_answer_bytes = 16 * 1024 * 1024;
// The longest a whole exchange may take, redirects included: no page of the
// site comes near it, and a trickling answer cannot hold a run forever.
inline constexpr long max_exchange_seconds = 300;
// How long a connection may take to open, and how long an answer may stay
// silent, before the exchange ends.
inline constexpr long connect_seconds = 60;
inline constexpr long silence_seconds = 60;

struct HttpResponse {
  // False when the request could not be set up or was stopped; nothing else
  // is then meaningful.
  bool opened = false;
  // Raw header block of the final answer: status line and header lines, each
  // ending in "\r\n", then an empty line. Empty when no whole answer came.
  std::string headers;
  std::string body;
  // Why no whole answer came, in words for the member ("the certificate of
  // list.example.com has expired"); empty when one came. Headers and body are
  // then empty: a cut answer is no answer.
  std::string failure = {};
  // The address of the final answer, after the redirects followed.
  std::string final_url = {};
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Safe to call from several threads at once.
  virtual HttpResponse perform(const HttpRequest& request) = 0;
};

// The process-wide transport; null until the program (or a test) installs one.
HttpTransport* http_transport();
void set_http_transport(HttpTransport* transport);

// Told, on the thread of the request, each time a host's certificate is
// refused, with the reason; a window shows it. Empty: nobody is told.
using TrustFailureListener = std::function<void(const std::string& why)>;
void set_trust_failure_listener(TrustFailureListener listener);
void report_trust_failure(const std::string& why);

}  // namespace tp::platform
