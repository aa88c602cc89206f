/*
 * Fills a Settings from a domain through the setting_keys table and judges single values for it.
 * The constructor and for_domain share derive_from, which writes through each key's member
 * pointer. setting_problem picks a check by the key's name and passes its answer on: empty when
 * nothing is wrong, otherwise a phrase that reads on after the setting's name.
 */
#include "site/site_settings.h"

#include "platform/ascii.h"
#include "web/text/host_name.h"

namespace tp::site {

namespace {

// Far more than a site's address needs, and little enough that every
// setting together still fits the login window's command line.
constexpr std::size_t max_address_bytes = 2048;
constexpr std::size_t max_cookie_name_bytes = 256;

bool has_space_or_control(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative; without the cast they would pass as
    // control characters here.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return true;
  }
  return false;
}

bool has_non_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// The host is what the transport will connect to: everything up to the
// first "/", as the site's requests are split.
std::string address_problem(std::string_view address) {
  std::string_view rest;
  if (platform::starts_with_nocase(address, "http://")) {
    rest = address.substr(7);
  } else if (platform::starts_with_nocase(address, "https://")) {
    rest = address.substr(8);
  } else {
    return "is not an http:// or https:// address";
  }
  if (address.size() > max_address_bytes) return "is longer than " + std::to_string(max_address_bytes) + " bytes";
  if (has_space_or_control(address)) return "holds a space or a control character";
  if (has_non_ascii(address)) return "holds a byte that is not ASCII (percent-encode it)";
  // Without a "/" find gives npos, so the whole rest counts as the host. A port, if there is one,
  // goes to host_problem with it.
  const std::string problem = web::host_problem(rest.substr(0, rest.find('/')));
  return problem.empty() ? problem : "names a host that " + problem;
}

bool holds(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

std::string cookie_name_problem(std::string_view name) {
  if (name.empty()) return "is empty";
  if (name.size() > max_cookie_name_bytes) return "is longer than " + std::to_string(max_cookie_name_bytes) + " bytes";
  if (has_space_or_control(name)) return "holds a space or a control character";
  if (has_non_ascii(name)) return "holds a byte that is not ASCII, which no cookie name may";
  // cookie_name ends a name at the first "=" and merge_cookies splits entries at ";", so a name
  // holding either could never match a stored cookie.
  if (name.find_first_of("=;,\"") != std::string_view::npos) return "holds one of = ; , \" which no cookie name may";
  return {};
}

// Touches only keys marked from_domain; the others keep what they held.
void derive_from(std::string_view domain, Settings& settings) {
  for (const SettingKey& k : setting_keys) {
    if (!k.from_domain) continue;
    std::string& value = settings.*k.member;
    value.assign(k.before_domain);
    value.append(domain);
    value.append(k.after_domain);
  }
}

}  // namespace

Settings::Settings() {
  derive_from(site_domain, *this);
  // Runs after derive_from so that a non-empty built value replaces the one derived from
  // site_domain.
  for (const SettingKey& k : setting_keys) {
    if (!k.built.empty()) this->*k.member = std::string(k.built);
  }
}

Settings Settings::for_domain(std::string_view domain) {
  // s already carries the built values; deriving again overwrites those of from_domain keys, so
  // there the given domain wins.
  Settings s;
  derive_from(domain, s);
  return s;
}

std::string setting_problem(std::string_view key, std::string_view value) {
  if (key == "session_cookie") return cookie_name_problem(value);
  if (key.ends_with("_url")) return address_problem(value);
  // Keys that are neither the cookie name nor end in "_url" are bare hosts, without scheme or
  // path.
  if (std::string problem = web::host_problem(value); !problem.empty()) return problem;
  // The item kind is read off the item's address by these words.
  if (key == "detail_host" && !holds(value, "detail")) return "does not hold the word \"detail\"";
  if (key == "brand_host" && !holds(value, "brand")) return "does not hold the word \"brand\"";
  if (key == "platinum_host" && (holds(value, "detail") || holds(value, "brand"))) {
    return "holds the word \"detail\" or \"brand\", which mark the other kinds of item";
  }
  return {};
}

}  // namespace tp::site
