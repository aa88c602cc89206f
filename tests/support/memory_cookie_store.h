// An in-memory cookie store for tests: cookies are kept per host (no path,
// expiry or domain rules) and every question and answer is recorded.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "transport/cookie_store.h"

namespace tp::testing {

// Public methods take the mutex, so a test can look in while another thread uses the store. Hosts
// are keyed with their port and in lower case, as host_of returns them; put and held use the host
// as given, so callers must pass that form.
class MemoryCookieStore : public platform::CookieStore {
 public:
  std::string cookies_for_url(const std::string& url, bool include_http_only) override {
    std::lock_guard lock(mutex_);
    // The flag is recorded but filters nothing: HttpOnly cookies are in the answer either way.
    asked_.emplace_back(url, include_http_only);
    return text_for(host_of(url));
  }

  void store_from_response(const std::string& url,
                           const std::vector<std::string>& set_cookie_values) override {
    std::lock_guard lock(mutex_);
    stored_.emplace_back(url, set_cookie_values);
    for (const std::string& line : set_cookie_values) {
      const std::string pair = line.substr(0, line.find(';'));
      const std::size_t eq = pair.find('=');
      // "a=1; Path=/" stores "1" under "a", replacing an earlier value. A pair without "=" becomes
      // a name with an empty value.
      jar_[host_of(url)][pair.substr(0, eq)] = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
    }
  }

  void put(const std::string& host, const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    jar_[host][name] = value;
  }
  // The cookies held for a host, "a=1; b=2" in name order.
  std::string held(const std::string& host) {
    std::lock_guard lock(mutex_);
    return text_for(host);
  }

  std::vector<std::pair<std::string, bool>> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> stored() {
    std::lock_guard lock(mutex_);
    return stored_;
  }
  void forget_questions() {
    std::lock_guard lock(mutex_);
    asked_.clear();
  }

  // "127.0.0.1:8080" of "http://127.0.0.1:8080/x?y".
  static std::string host_of(const std::string& url) {
    std::size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    const std::size_t end = url.find_first_of("/?#", start);
    std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (char& c : host) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return host;
  }

 private:
  // The caller must hold the mutex, which cannot be locked twice by one thread. Asking for an
  // unknown host adds an empty entry to jar_ and returns an empty text.
  std::string text_for(const std::string& host) {
    std::string text;
    for (const auto& [name, value] : jar_[host]) {
      if (!text.empty()) text += "; ";
      text += name + "=" + value;
    }
    return text;
  }

  std::mutex mutex_;
  std::map<std::string, std::map<std::string, std::string>> jar_;
  std::vector<std::pair<std::string, bool>> asked_;
  std::vector<std::pair<std::string, std::vector<std::string>>> stored_;
};

}  // namespace tp::testing
