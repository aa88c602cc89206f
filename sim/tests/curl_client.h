// libcurl for the simulator's tests: the same HTTP client the program uses.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

namespace trialsim::test {

struct CurlRequest {
  CurlRequest(std::string url_, std::string method_ = "GET", std::string body_ = {},
              std::vector<std::string> headers_ = {})
      : url(std::move(url_)),
        method(std::move(method_)),
        body(std::move(body_)),
        headers(std::move(headers_)) {}

  std::string url;
  std::string method = "GET";
  std::string body;
  std::vector<std::string> headers;  // "Name: value"
  bool follow = false;
  long timeout_ms = 5000;
  // https: trust only the authority in this PEM file; empty: the system's.
  std::string ca_file;
  bool verify = true;  // check the peer's certificate and name
  bool fresh_connect = false;  // a new connection, not a kept one
};

struct CurlReply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string head;  // header blocks of every answer, as received
  std::string body;
  std::string effective_url;
  long redirects = 0;
  long verify_result = 0;  // OpenSSL's X509_V_* of the peer's certificate chain
  std::string error;       // curl's own words on what went wrong
};

// One easy handle: connections are reused and the cookie engine keeps the
// cookies of earlier answers, as a browser would.
class CurlSession {
 public:
  CurlSession();
  ~CurlSession();
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  CurlReply fetch(const CurlRequest& request);
  // Cookies held by the engine, one Netscape-format line each.
  std::vector<std::string> cookies();

 private:
  CURL* handle_;
};

// A one-off request with a fresh handle and no cookie engine.
CurlReply curl_fetch(const CurlRequest& request);

}  // namespace trialsim::test
