// The HTTP client the page request runs on. One call is one complete,
// synchronous exchange; the backend (libcurl in the program, a fake in some
// tests) is installed once for the whole process.
#pragma once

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

struct HttpResponse {
  // False when the request could not be set up or was stopped; nothing else
  // is then meaningful.
  bool opened = false;
  // Raw header block of the final answer: status line and header lines, each
  // ending in "\r\n", then an empty line. Empty when no answer came.
  std::string headers;
  std::string body;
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

}  // namespace tp::platform
