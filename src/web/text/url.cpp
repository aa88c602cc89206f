/*
 * Percent-encodes text byte by byte and splits addresses by plain text search. Host extraction is
 * the base step: the port is read out of its result, and the path is found by locating that host
 * in the address again. No state is kept between calls.
 */
#include "web/text/url.h"

#include "platform/secret.h"
#include "codepage/codepage.h"
#include "codepage/gbk_chars.h"
#include "web/text/number_text.h"
#include "web/text/text_ops.h"

namespace tp::web {

using codepage::gbk_to_utf8;
using codepage::uchar;

std::string url_encode(std::string_view text, bool keep_unreserved, bool as_utf8) {
  if (text.empty()) return {};
  std::string utf8;
  if (as_utf8) {
    utf8 = gbk_to_utf8(text);
    // The view now points into utf8, which must stay unchanged until the loop ends.
    text = utf8;
  }
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    // Unsigned, so a byte such as 0xB0 indexes hex with 11 and 0, giving "%B0".
    const auto c = static_cast<uchar>(ch);
    const bool keep = keep_unreserved && (c == '-' || c == '.' || (c >= '0' && c <= '9') ||
                                          (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
    }
  }
  // The text may be a secret: the login's password goes through here.
  platform::wipe(utf8);
  return out;
}

std::string url_host(std::string_view url, bool keep_port) {
  std::string t = text_lower(url);
  // Gives text_between a closing "/" when the address is a bare host.
  if (text_right(t, 1) != "/") t += "/";
  std::string marker = "https://";
  if (text_left(t, 8) != marker) {
    marker = "http://";
    // No scheme at all is taken as plain HTTP.
    if (text_find(t, marker) == -1) t = marker + t;
  }
  std::string host = text_between(t, marker, "/");
  if (!keep_port) {
    const int colon = text_find(host, ":");
    if (colon != -1) host = text_left(host, colon - 1);
  }
  return host;
}

int url_port(std::string_view url) {
  const std::string host = url_host(url, true);
  const int colon = text_find_last(host, ":");
  if (colon != -1) return text_to_int(text_mid(host, colon + 1, text_length(host)));
  return is_secure_url(url) ? 443 : 80;
}

std::string url_path(std::string_view url) {
  const std::string host = url_host(url, false);
  const int a = text_find(url, host, 1, true);
  const int b = text_find(url, "/", a);
  if (b == -1) return "/";
  return text_mid(url, b, text_length(url));
}

bool is_secure_url(std::string_view url) { return text_lower(text_left(url, 5)) == "https"; }

}  // namespace tp::web
