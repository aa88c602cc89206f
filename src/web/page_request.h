// The one routine through which the program speaks HTTP (the addresses it
// connects with are split by web/text/url.h).
#pragma once

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

#include "web/cookies.h"
#include "codepage/codepage.h"

namespace tp::web {

// The cookie text a request sends and merges its answer into: absent, a
// plain variable of the caller, or a shared text with its lock.
class CookieTextRef {
 public:
  CookieTextRef() = default;
  CookieTextRef(std::nullptr_t) {}
  CookieTextRef(std::string* text) : text_(text) {}
  CookieTextRef(SharedCookieText* shared) : shared_(shared) {}

  // Present even when the text it refers to is empty.
  explicit operator bool() const { return text_ != nullptr || shared_ != nullptr; }
  // What a request over https (`secure`) or plain http may send of it.
  std::string copy_for(bool secure) const;
  // Folds `update` into the text as one step; returns the merged text.
  std::string merge(std::string update, const SecureNames& secure = {}) const;

 private:
  std::string* text_ = nullptr;
  SharedCookieText* shared_ = nullptr;
};

inline constexpr const char default_user_agent[] = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

enum class Method { get, post };

// One exchange as the caller asks for it. It holds views: build it for the
// call (get(...), post(...)), do not keep it.
struct Request {
  Method method = Method::get;
  std::string_view url;
  // Sent byte for byte, with a POST only.
  std::string_view body;
  // Absent: the system cookie store sends and keeps the cookies. Present,
  // even empty: its text is sent, the answer's cookies are merged into it,
  // and the store stays out.
  CookieTextRef cookies;
  // Header lines joined by CR LF; request_header_text adds the defaults
  // they leave out.
  std::string_view extra_headers;
};

inline Request get(std::string_view url, CookieTextRef cookies = {}, std::string_view extra_headers = {}) {
  return {Method::get, url, {}, cookies, extra_headers};
}
inline Request post(std::string_view url, std::string_view body, CookieTextRef cookies = {},
                    std::string_view extra_headers = {}) {
  return {Method::post, url, body, cookies, extra_headers};
}

// What came back. Both empty when the request could not be set up or was
// stopped; then the cookie text is left as it was. Otherwise the cookie text
// is merged with the answer's cookies, none when no answer came.
struct Response {
  codepage::Bytes body;  // whole and unconverted
  // The final answer's raw header block, "Set-Cookie" spelled so; empty
  // when no whole answer came.
  std::string headers;
  // Why no whole answer came, for the member ("the connection to HOST broke
  // after 812 bytes"); empty when one came, or when the request was stopped.
  std::string failure = {};
  // The address the final answer came from, after the redirects followed.
  std::string final_url = {};
  // The final answer's status code; 0 when no answer came.
  int status() const;
};

// One synchronous exchange; a stop through `stop` ends it at once.
Response fetch_page(const Request& request, std::stop_token stop = {});

// --- the pieces of fetch_page, for tests -----------------------------------
// The agent named by a User-Agent line of the extra headers, or the default.
std::string user_agent_of(std::string_view extra_headers);
// The extra headers with every default the caller left out, then the cookie
// line when `cookies` is not empty. CR, LF and NUL in the address and the
// cookies are dropped: they come from the site.
std::string request_header_text(std::string_view extra_headers, std::string_view url,
                                std::string_view cookies);
// The cookies a raw header block sets, as a cookie text: one piece per line
// whose header name is "Set-Cookie" (spelled so; fetch_page normalises it).
std::string harvest_cookies(std::string_view header_block);
// The names of the cookies among them that are marked Secure.
SecureNames harvest_secure_names(std::string_view header_block);
// The value of the first header line called `name` (any case), trimmed, as
// printable ASCII at most 300 bytes long; empty when there is none.
std::string header_value(std::string_view header_block, std::string_view name);
// The status code of a raw header block's status line ("HTTP/1.1 503 …"),
// 0 when there is none: no answer came.
int status_code(std::string_view header_block);

}  // namespace tp::web
