// HTTP/1.1 messages as the simulator reads and writes them: a request with
// its raw bytes, a response with how it is to be delivered, and the parse and
// serialization of their heads.
#pragma once

#include <cstddef>
#include <optional>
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
  bool tls = false;  // came over TLS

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

// Position just after the blank line that ends a head, or npos.
std::size_t head_end(std::string_view in);

// Whether a header `name` of the request lists `token` (any case).
bool header_has_token(const Request& request, std::string_view name, std::string_view token);

}  // namespace trialsim
