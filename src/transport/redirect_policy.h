// Where each hop of a request goes, decided without the network: the target
// a Location value names, whether a host and path are fit for a request
// line, and which header lines go along to another server.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tp::platform {

struct Target {
  bool secure = false;
  std::string host;
  int port = 80;
  std::string path = "/";
  std::string url;

  std::string scheme() const { return secure ? "https" : "http"; }
  std::string authority() const { return host + ":" + std::to_string(port); }
};

// The lines of a header block, without their CR LF.
std::vector<std::string_view> lines_of(std::string_view text);
// The values of every header line called `name` in a raw header block.
std::vector<std::string> header_values(std::string_view block, std::string_view name);

// Names and paths that cannot change what the request line says. A host is
// one by the rule the site's settings are checked by (platform/host_name.h),
// so a host the settings take is one a request goes to.
bool usable_host(std::string_view host);
bool usable_path(std::string_view path);

// The target a Location value points at, relative to the hop that sent it;
// nullopt for anything but an http or https address.
std::optional<Target> resolve_location(const Target& from, const std::string& location);

// The header text for a hop to `to` of a request that began at `first`. A
// Host line names the first server only; Cookie and Authorization lines go
// to the first host only, whatever the port, as a browser's cookies do.
std::string header_text_for(std::string_view header_text, const Target& first, const Target& to);

// Whether a POST answered by `status` goes on to `to`. A browser would make
// a GET of a 301, 302 or 303, silently dropping the form: here that answer
// is the end. 307 and 308 keep the method; they are followed on the same
// host, never down from https to http.
bool post_follows(long status, const Target& from, const Target& to);

// The header text without its Cookie and Authorization lines: what follows
// a redirect from https down to http.
std::string without_cookies(std::string_view header_text);

}  // namespace tp::platform
