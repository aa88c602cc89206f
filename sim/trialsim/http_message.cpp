/*
 * Reads request heads and writes response heads, with no sockets and no state kept between calls.
 * head_end tells how much of a buffer is one complete head. parse_request_head takes that slice,
 * cuts it into lines, checks the request line and the header lines, and fills a Request or returns
 * an error text. In the other direction, serialize_head writes a Response's headers in their order
 * and appends the length and connection headers it lacks.
 */
#include "trialsim/http_message.h"

#include "trialsim/text.h"

namespace trialsim {

namespace {

// The characters HTTP allows in a method or header name. Space and colon are not among them, so
// "Host : x" is refused as a bad header name. The explicit ranges keep the result independent of
// the locale.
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
  // An empty name is no token, which is how a header line that starts with its colon gets refused.
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

bool has_control_char(std::string_view s) {
  // Read as unsigned, because where char is signed, bytes from 0x80 up would be negative and count
  // as control characters.
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return true;
  }
  return false;
}

bool has_header(const Response& r, std::string_view name) {
  for (const Header& h : r.headers) {
    if (iequals(h.name, name)) return true;
  }
  return false;
}

}  // namespace

std::size_t head_end(std::string_view in) {
  // Lines may end in LF or CRLF, in any mix. In "GET / HTTP/1.0\r\n\r\n" the first LF is at index
  // 15 and is followed by CR LF, so the result is 18, the length of the whole head.
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\n') continue;
    if (i + 1 < in.size() && in[i + 1] == '\n') return i + 2;
    if (i + 2 < in.size() && in[i + 1] == '\r' && in[i + 2] == '\n') return i + 3;
  }
  return std::string_view::npos;
}

// Searches every header of that name, not just the first as Request::header does. For "keep-alive,
// Upgrade" it compares "keep-alive" and "Upgrade" with the spaces trimmed off.
bool header_has_token(const Request& request, std::string_view name, std::string_view token) {
  for (const Header& h : request.headers) {
    if (!iequals(h.name, name)) continue;
    std::string_view rest = h.value;
    while (!rest.empty()) {
      std::size_t comma = rest.find(',');
      // Without a further comma, npos makes substr take all that is left, so the last item is
      // compared before the loop breaks.
      if (iequals(trim(rest.substr(0, comma)), token)) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

// The pointer leads into headers, so it holds only while that vector is unchanged; nullptr means
// no such header.
const std::string* Request::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (iequals(h.name, name)) return &h.value;
  }
  return nullptr;
}

std::string Request::host_name() const {
  // The authority of an absolute-form target wins over the Host header. "Shop.test:8080" comes out
  // as "shop.test", and the result is empty when there is neither.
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
      // A neutral phrase for codes without a case, such as 308; clients go by the number.
      return "Status";
  }
}

// Fields are written to out as parsing goes on, so after an error out may be partly filled and
// should not be used. Headers are appended, so out should start with none.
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
  // The blank line that ends the head was popped above, so nothing is left when the input held
  // only line ends.
  if (lines.empty()) return "empty request";

  std::string_view first = lines[0];
  std::size_t sp1 = first.find(' ');
  // Exactly two spaces are allowed: "GET /a b HTTP/1.1" has three and is refused rather than
  // guessed at.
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
    // A line that starts with blank space would continue the previous header, an old form that is
    // refused here instead of being joined.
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
  // Only HTTP/1.1 requires Host; a 1.0 request may omit it, and an absolute-form target already
  // names the host.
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
  // HTTP gives these statuses no body, so no length is added for them.
  bool bodiless = response.status < 200 || response.status == 204 || response.status == 304;
  if (!bodiless && !has_header(response, "Content-Length")) {
    // Counts the whole body, even if the caller then sends only part of it or none.
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  }
  // HTTP/1.1 connections stay open by default, so keep-alive is spelled out only for a 1.0 client.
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

}  // namespace trialsim
