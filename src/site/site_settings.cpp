#include "site/site_settings.h"

#include "platform/ascii.h"

namespace tp::site {

namespace {

bool has_space_or_control(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return true;
  }
  return false;
}

// "name", "name:port" or "[v6]:port".
std::string host_problem(std::string_view host) {
  if (host.empty()) return "is empty";
  if (has_space_or_control(host)) return "holds a space or a control character";
  if (host.find('/') != std::string_view::npos) return "holds a \"/\"; give a host name with an optional :port";
  std::string_view name = host;
  std::string_view port;
  bool has_port = false;
  if (host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return "has a \"[\" without its \"]\"";
    name = host.substr(0, close + 1);
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return "has something other than a port after its \"]\"";
      port = host.substr(close + 2);
      has_port = true;
    }
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
    has_port = true;
  }
  if (name.empty() || name == "[]") return "has no host name";
  if (has_port) {
    long number = 0;
    bool digits = !port.empty() && port.size() <= 5;
    for (const char c : port) {
      digits = digits && c >= '0' && c <= '9';
      if (digits) number = number * 10 + (c - '0');
    }
    if (!digits || number < 1 || number > 65535) return "has a port that is not 1 to 65535";
  }
  return {};
}

std::string address_problem(std::string_view address) {
  std::string_view rest;
  if (platform::starts_with_nocase(address, "http://")) {
    rest = address.substr(7);
  } else if (platform::starts_with_nocase(address, "https://")) {
    rest = address.substr(8);
  } else {
    return "is not an http:// or https:// address";
  }
  if (has_space_or_control(address)) return "holds a space or a control character";
  const std::string problem = host_problem(rest.substr(0, rest.find_first_of("/?#")));
  return problem.empty() ? problem : "names a host that " + problem;
}

bool holds(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

std::string cookie_name_problem(std::string_view name) {
  if (name.empty()) return "is empty";
  if (has_space_or_control(name)) return "holds a space or a control character";
  if (name.find_first_of("=;,\"") != std::string_view::npos) return "holds one of = ; , \" which no cookie name may";
  return {};
}

}  // namespace

std::string setting_problem(std::string_view key, std::string_view value) {
  if (key == "session_cookie") return cookie_name_problem(value);
  if (key.ends_with("_url")) return address_problem(value);
  if (std::string problem = host_problem(value); !problem.empty()) return problem;
  // The item kind is read off the item's address by these words.
  if (key == "detail_host" && !holds(value, "detail")) return "does not hold the word \"detail\"";
  if (key == "brand_host" && !holds(value, "brand")) return "does not hold the word \"brand\"";
  if (key == "platinum_host" && (holds(value, "detail") || holds(value, "brand"))) {
    return "holds the word \"detail\" or \"brand\", which mark the other kinds of item";
  }
  return {};
}

}  // namespace tp::site
