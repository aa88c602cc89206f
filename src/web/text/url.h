// No positions: a text encoded for an address, and an address split into its
// host, port and path.
#pragma once

#include <string>
#include <string_view>

namespace tp::web {

// Each byte as %XX (upper-case hexadecimal); with keep_unreserved, ASCII
// letters, digits, '-' and '.' stay as they are; with as_utf8, the bytes of
// the text in UTF-8 rather than GBK.
std::string url_encode(std::string_view text, bool keep_unreserved = false, bool as_utf8 = false);

// Lower-cased host; ":port" only with keep_port and when the address has one.
std::string url_host(std::string_view url, bool keep_port);
// The explicit port, else 443 for a secure address, else 80.
int url_port(std::string_view url);
// From the first "/" after the host to the end (query included), or "/".
std::string url_path(std::string_view url);
// Whether the address starts with "https", in either case.
bool is_secure_url(std::string_view url);

}  // namespace tp::web
