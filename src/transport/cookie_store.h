// The per-user cookie store shared by the embedded browser and the requests
// that carry no cookie text of their own. Safe for several threads.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace tp::platform {

class CookieStore {
 public:
  virtual ~CookieStore() = default;

  // "name=value; name=value" of the stored cookies that apply to `url`
  // (domain, path, secure, expiry); HttpOnly ones only when asked for.
  virtual std::string cookies_for_url(const std::string& url, bool include_http_only) = 0;

  // Learns the cookies an answer from `url` sets: each element is the value
  // of one Set-Cookie header line, attributes included.
  virtual void store_from_response(const std::string& url,
                                   const std::vector<std::string>& set_cookie_values) = 0;

  // The names of the stored cookies for `url` that are marked Secure.
  virtual std::set<std::string> secure_cookie_names(const std::string& url) {
    (void)url;
    return {};
  }
};

// The process-wide store; null until the program (or a test) installs one.
CookieStore* system_cookie_store();
void set_system_cookie_store(CookieStore* store);

}  // namespace tp::platform
