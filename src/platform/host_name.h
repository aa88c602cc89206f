// What a host is: one rule for the settings that name the
// site's hosts and for the transport that connects to them, so that a value
// one takes the other uses. Header only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tp::platform {

// The longest host name DNS carries.
inline constexpr std::size_t max_host_name_bytes = 253;

namespace host_detail {

inline bool name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

// Why the first byte that no host holds is refused; empty when there is none.
inline std::string byte_problem(std::string_view text, bool port_allowed) {
  for (const char c : text) {
    if (name_byte(c) || (port_allowed && c == ':')) continue;
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return "holds a space or a control character";
    if (byte >= 0x80) return "holds a byte that is not ASCII (give an international name in its xn-- form)";
    if (c == '[' || c == ']') {
      return "holds \"[\" or \"]\": IPv6 addresses are not supported, give a host name or an IPv4 address";
    }
    // Appended piece by piece: "…" + std::string trips GCC 12's -Wrestrict at -O3.
    const char quote = c == '"' ? '\'' : '"';
    std::string problem = "holds ";
    problem.append(1, quote).append(1, c).append(1, quote);
    problem += ", but a host is a name of letters, digits, \".\", \"-\" and \"_\"";
    if (port_allowed) problem += " with an optional :port";
    return problem;
  }
  return {};
}

// Labels are never empty; the length is DNS's.
inline std::string name_problem(std::string_view name) {
  if (name.empty()) return "has no host name";
  if (name.size() > max_host_name_bytes) return "has a host name longer than 253 bytes";
  if (name.front() == '.' || name.back() == '.' || name.find("..") != std::string_view::npos) {
    return "has an empty label (a \".\" at its start or end, or two in a row)";
  }
  return {};
}

}  // namespace host_detail

// What is wrong with a host name without a port, as the end of a sentence
// ("has no host name"); empty when it will do. Labels of ASCII letters,
// digits, '-' and '_' joined by single dots, at most 253 bytes. No IPv6
// literal: the transport puts the host into its connect address and its Host
// line as it is, which "[v6]" does not survive.
inline std::string host_name_problem(std::string_view name) {
  if (std::string problem = host_detail::byte_problem(name, false); !problem.empty()) return problem;
  return host_detail::name_problem(name);
}

// The same for "name" or "name:port", the port 1 to 65535 in at most five
// digits.
inline std::string host_problem(std::string_view host) {
  if (host.empty()) return "is empty";
  if (std::string problem = host_detail::byte_problem(host, true); !problem.empty()) return problem;
  const std::size_t colon = host.find(':');
  if (std::string problem = host_detail::name_problem(host.substr(0, colon)); !problem.empty()) return problem;
  if (colon == std::string_view::npos) return {};
  const std::string_view port = host.substr(colon + 1);
  long number = 0;
  bool digits = !port.empty() && port.size() <= 5;
  for (const char c : port) {
    digits = digits && c >= '0' && c <= '9';
    if (digits) number = number * 10 + (c - '0');
  }
  if (!digits || number < 1 || number > 65535) return "has a port that is not 1 to 65535";
  return {};
}

}  // namespace tp::platform
