/*
 * Converts text between its plain form and the forms that HTTP, HTML and JSON give it, and adds a
 * hash step and two fixed-format printers. Functions take views and keep no state between calls,
 * so they can be called in any order. Parsers cut the input at its separators first and clean or
 * decode the pieces afterwards. Malformed input is not reported by exceptions: it is either kept
 * as ordinary text or answered with false or an empty optional.
 */
#include "trialsim/text.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace trialsim {

namespace {

// ASCII only and independent of the locale; bytes of a multibyte UTF-8 character pass through
// unchanged.
char lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower_char(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  // Equal lengths are what keep b[i] in range in the loop below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_char(a[i]) != lower_char(b[i])) return false;
  }
  return true;
}

bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

// The result points into the caller's characters, so it must not outlive them.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string percent_decode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // Both digits must lie inside the text: "%41" decodes at its very end, while a final "%4"
    // stays literal.
    if (c == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]);
      int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Together with the loop's own step this passes the whole escape. Skipping the plus rule
        // below keeps "%2B" a real '+', even in form bodies.
        i += 2;
        continue;
      }
    }
    out.push_back(plus_is_space && c == '+' ? ' ' : c);
  }
  return out;
}

std::string percent_encode(std::string_view s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that the shift below yields an index from 0 to 15: byte 0xE9 gives digits 14 and
  // 9, "%E9".
  for (unsigned char c : s) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

Pairs parse_form(std::string_view text) {
  Pairs out;
  while (!text.empty()) {
    std::size_t amp = text.find('&');
    // Without a '&', amp is npos and substr takes all that is left. Cutting before decoding lets
    // an escaped "%26" or "%3D" stay inside a name or value.
    std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (piece.empty()) continue;
    // Only the first '=' separates, so "a=1=2" gives the value "1=2".
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      out.emplace_back(percent_decode(piece, true), std::string{});
    } else {
      out.emplace_back(percent_decode(piece.substr(0, eq), true),
                       percent_decode(piece.substr(eq + 1), true));
    }
  }
  return out;
}

std::optional<std::string> find_value(const Pairs& pairs, std::string_view name) {
  for (const auto& [key, value] : pairs) {
    // Names are compared case-sensitively; the value is returned as a copy, independent of pairs.
    if (key == name) return value;
  }
  return std::nullopt;
}

Pairs parse_cookie_header(std::string_view value) {
  Pairs out;
  while (!value.empty()) {
    std::size_t semi = value.find(';');
    std::string_view piece = trim(value.substr(0, semi));
    value = semi == std::string_view::npos ? std::string_view{} : value.substr(semi + 1);
    // Skips the blanks that a trailing or doubled ';' leaves.
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      out.emplace_back(std::string(piece), std::string{});
    } else {
      out.emplace_back(std::string(trim(piece.substr(0, eq))),
                       std::string(trim(piece.substr(eq + 1))));
    }
  }
  return out;
}

std::string html_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // One pass over the input, so the '&' of an entity just written is never escaped again.
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string json_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Unsigned, since a signed char would put UTF-8 bytes from 0x80 up below 0x20 and escape them.
  // The caller adds the surrounding quotes.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool has_line_break(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
  // from_chars alone would stop quietly at the 'x' of "12x"; this check also turns away empty
  // text.
  if (!all_digits(s)) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Catches overflow: 18446744073709551615 is accepted, one more is not.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::uint64_t mix64(std::uint64_t x) {
  // Without this addition zero would stay zero through the steps below. Unsigned arithmetic wraps,
  // and each step is reversible, so different inputs never collide.
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

std::string hex_string(std::uint64_t a, std::uint64_t b) {
  char buf[40];
  // Zero padding fixes the length at 32 digits, so the boundary between a and b stays at the 16th.
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(a),
                static_cast<unsigned long long>(b));
  return buf;
}

std::string http_date(std::int64_t unix_seconds) {
  // Fixed English names, where strftime would follow the locale. The order matches tm_wday, which
  // counts from Sunday as 0: Unix time 0 has tm_wday 4 and gives "Thu, 01 Jan 1970 00:00:00 GMT".
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday],
                tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace trialsim
