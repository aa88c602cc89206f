// The cookie text: "name=value" entries joined by "; ", the value of an HTTP
// Cookie header, and the one process-wide text that carries the member's
// session.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace tp::platform {
class CookieStore;
}

namespace tp::web {

// Folds `update` into `base`. Both lose every space first; base then holds the
// merged text in normal form, which is also returned.
std::string merge_cookies(std::string& base, std::string& update);

// The text before the first '=', trimmed; the whole entry, trimmed, without '='.
std::string cookie_name(std::string_view entry);

// Whether the cookie text holds a cookie named `name` with a value.
bool has_cookie(std::string_view text, std::string_view name);

// The entries of `text` split at `separator`, later copies of an entry dropped.
std::string remove_duplicate_entries(std::string_view text, std::string_view separator);

// The names of cookies that were marked Secure: sent over https only.
using SecureNames = std::set<std::string>;

// `text` without the entries named in `secure`.
std::string without_secure(std::string_view text, const SecureNames& secure);

// A cookie text shared between threads. Requests take a copy to send, and
// fold their answer's cookies in as one step, so no merge is lost. It knows
// which of its cookies are Secure, so that they never go over plain http.
class SharedCookieText {
 public:
  // What a request over https (`secure`) or plain http may send.
  std::string copy_for(bool secure) const;
  void set(std::string text, SecureNames secure = {});
  // Merges `update` into the current text under the lock; returns the result.
  std::string merge(std::string update, const SecureNames& secure = {});

 private:
  mutable std::mutex mutex_;
  std::string text_;
  SecureNames secure_;
};

// The merged cookie text of what the store holds for `url`: the reading
// without HttpOnly cookies as base, the one with them as update. This is how
// the session is taken over from the store.
std::string read_site_cookies(platform::CookieStore* store, const std::string& url);
// The names of the Secure ones among them.
SecureNames read_secure_cookie_names(platform::CookieStore* store, const std::string& url);

// The member's session cookies: set by the login window, sent and updated by
// the requests that act as the logged-in member.
SharedCookieText& session_cookies();

}  // namespace tp::web
