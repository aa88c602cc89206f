/*
 * Works out where a redirect leads and what goes along, from strings alone and with no state kept
 * between calls. resolve_location has libcurl's URL parser join a Location value to the hop that
 * sent it and returns a Target. header_text_for and post_follows compare such Targets by host,
 * port or scheme. The header filters share lines_of, which cuts a block at CR LF without copying
 * it.
 */
#include "transport/redirect_policy.h"

#include <curl/curl.h>

#include <memory>

#include "platform/ascii.h"
#include "platform/host_name.h"

namespace tp::platform {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// A part that is absent or can't be read comes back empty. libcurl allocates the string, so it is
// copied and then released with curl_free.
std::string url_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(u, part, &value, flags) != CURLUE_OK || !value) return {};
  std::string text(value);
  curl_free(value);
  return text;
}

}  // namespace

// The views point into `text`, which must outlive them. A closing CR LF adds no empty line:
// "a\r\nb\r\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 2);
  }
  return lines;
}

std::vector<std::string> header_values(std::string_view block, std::string_view name) {
  std::vector<std::string> values;
  for (std::string_view line : lines_of(block)) {
    // The length test comes first so that line[name.size()] is in range. The colon must stand
    // right after the name, so "Location" does not match "Location-Extra: x".
    if (line.size() > name.size() && line[name.size()] == ':' && starts_with_nocase(line, name)) {
      values.emplace_back(ascii_trim(line.substr(name.size() + 1)));
    }
  }
  return values;
}

bool usable_host(std::string_view host) { return platform::host_name_problem(host).empty(); }

bool usable_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  for (char c : path) {
    // Control bytes would split the request line.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::optional<Target> resolve_location(const Target& from, const std::string& location) {
  Url u(curl_url());
  if (!u) return std::nullopt;
  const std::string origin = from.scheme() + "://" + from.host + ":" + std::to_string(from.port);
  // The base must be in the handle before the Location value. If the parser refuses the old path,
  // the root of the same server serves as base instead.
  if (curl_url_set(u.get(), CURLUPART_URL, (origin + from.path).c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK &&
      curl_url_set(u.get(), CURLUPART_URL, (origin + "/").c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  if (curl_url_set(u.get(), CURLUPART_URL, location.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK)
    return std::nullopt;
  curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);

  Target to;
  const std::string scheme = url_part(u.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  to.secure = scheme == "https";
  to.host = url_part(u.get(), CURLUPART_HOST);
  // Hosts are compared byte for byte further down, so letter case must not make one host look like
  // two.
  for (char& c : to.host) c = ascii_lower(c);
  // The flag supplies the scheme's port when the address names none, such as 443 for https.
  to.port = std::atoi(url_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str());
  std::string path = url_part(u.get(), CURLUPART_PATH);
  const std::string query = url_part(u.get(), CURLUPART_QUERY);
  if (!query.empty()) path += "?" + query;
  to.path.clear();
  // CURLU_ALLOW_SPACE let spaces through the parser, but a space in the request line would end the
  // path there.
  for (char c : path) to.path += c == ' ' ? std::string("%20") : std::string(1, c);
  to.url = url_part(u.get(), CURLUPART_URL);
  return to;
}

std::string header_text_for(std::string_view header_text, const Target& first, const Target& to) {
  const bool same_server = to.authority() == first.authority();
  const bool same_host = to.host == first.host;
  if (same_server) return std::string(header_text);
  std::string kept;
  for (std::string_view line : lines_of(header_text)) {
    if (starts_with_nocase(line, "Host:")) continue;
    if (!same_host && (starts_with_nocase(line, "Cookie:") || starts_with_nocase(line, "Authorization:"))) {
      continue;
    }
    // The separator goes before each line but the first, so the text never ends in CR LF.
    if (!kept.empty()) kept += "\r\n";
    kept += line;
  }
  return kept;
}

bool post_follows(long status, const Target& from, const Target& to) {
  if (status != 307 && status != 308) return false;
  // The port plays no part. Of the four scheme changes only https to http fails.
  return to.host == from.host && (to.secure || !from.secure);
}

std::string without_cookies(std::string_view header_text) {
  std::string kept;
  for (std::string_view line : lines_of(header_text)) {
    if (starts_with_nocase(line, "Cookie:") || starts_with_nocase(line, "Authorization:")) continue;
    if (!kept.empty()) kept += "\r\n";
    kept += line;
  }
  return kept;
}

}  // namespace tp::platform
