// The one routine through which the program speaks HTTP (the addresses it
// connects with are split by web/text/url.h).
#pragma once

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "web/cookies.h"
#include "web/text/codepage.h"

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
  std::string copy() const;
  // Folds `update` into the text as one step; returns the merged text.
  std::string merge(std::string update) const;

 private:
  std::string* text_ = nullptr;
  SharedCookieText* shared_ = nullptr;
};

inline constexpr const char default_user_agent[] = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// One synchronous exchange; returns the whole body, unconverted, empty on
// failure. `method` 0 GET, 1 POST, 2 HEAD, anything else GET.
// response_cookies, response_headers and cookie_text are written once the
// request was opened; a request that could not be set up, or was stopped
// through `stop`, writes none of them.
Bytes fetch_page(std::string_view url, int method = 0, std::string_view post_text = {},
                 CookieTextRef cookie_text = {}, std::string* response_cookies = nullptr,
                 std::string_view extra_headers = {}, std::string* response_headers = nullptr,
                 bool no_redirect = false, std::string_view post_bytes = {}, std::string_view proxy = {},
                 std::stop_token stop = {});

// The same for a worker run: the run's stop token first, then the usual
// parameters.
inline Bytes fetch_page(std::stop_token stop, std::string_view url, int method = 0,
                        std::string_view post_text = {}, CookieTextRef cookie_text = {},
                        std::string* response_cookies = nullptr, std::string_view extra_headers = {},
                        std::string* response_headers = nullptr, bool no_redirect = false,
                        std::string_view post_bytes = {}, std::string_view proxy = {}) {
  return fetch_page(url, method, post_text, cookie_text, response_cookies, extra_headers, response_headers,
                    no_redirect, post_bytes, proxy, std::move(stop));
}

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
// The status code of a raw header block's status line ("HTTP/1.1 503 …"),
// 0 when there is none: no answer came.
int status_code(std::string_view header_block);

}  // namespace tp::web
